// One file per month: records of a 16-bit little-endian slot number and 32 text bytes, in
// ascending slot order, no header. 1900..1999 are named Jan88apt.dat; other years carry all
// four digits (Jan2026apt.dat).
#pragma once

#include <string>

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "files/data_directory.h"

namespace varnolik {

std::string monthFileName(const CalendarState& state);

// Makes the book hold the month of state.month / state.year.
void loadMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir);

struct SaveOutcome {
    bool ok = true;
    std::string message;  // one line naming the file and the reason, for row 22
};

// Writes the book to the month's file and empties it. When the write fails and the book
// holds unsaved changes, the book is kept as it is and the failure reported.
SaveOutcome saveMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir);

}  // namespace varnolik
