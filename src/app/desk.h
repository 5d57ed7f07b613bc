// Everything the calendar holds for a run, in one place, owned by the program.
#pragma once

#include <string>

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "calendar/date.h"
#include "console/message_line.h"
#include "files/file_watch.h"
#include "notepad/note_pad.h"
#include "notepad/note_pad_screen.h"
#include "printing/print_selection.h"

namespace varnolik {

struct Desk {
    CalendarState state;
    AppointmentBook book;
    NotePad notes;
    NotePadView noteView;
    PrintSelection selection;
    // Row 22's message while it is shown; the next key takes it away.
    MessageLine message;
    // True while that message is about a failed save: F10 then quits, keeping a recovery copy.
    bool quitOffered = false;
    // The last failure of a save while idle that was shown, and whose it was, so that the same
    // one rings once; it is forgotten once that store is saved.
    std::string idleFailureShown;
    const void* idleFailureOf = nullptr;
    // What could not be saved at the end, one line per file naming the recovery file it is
    // kept in (or saying that it is lost), for standard error once the terminal is given back;
    // empty when everything was written.
    std::string stopReport;
    // The shown month's file and the note pad, watched for other programs' writes from the
    // first key wait on, and the month the watch was set for.
    FileWatch watch;
    Month watchedMonth;
    bool watchArmed = false;
};

}  // namespace varnolik
