// The calendar view's commands: one key, one case. Keys without a command sound the bell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/desk.h"
#include "console/key_codes.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"

namespace varnolik {

// The header of the selected date and, when it changes, its day panel (see showDayPanel); the
// hidden cursor then rests on the date in the grid.
void showSelectedDate(Desk& desk, ScreenLayer& screen);

// After the book took what another program wrote to the month's file (takeMonthFile): the date
// header and the day panel drawn again, the bar where it was, the hidden cursor where it rested.
void showTakenMonth(Desk& desk, ScreenLayer& screen);

// Runs the command of one key of the calendar view. F10 itself does nothing here; the key loop
// ends after it (see finishRun).
void dispatchKey(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, KeyCode key);

struct IdleSave {
    // The line for row 22 (row 20 on the note pad): a conflict a merge kept, or a save that
    // failed otherwise than the last failure shown; else empty.
    std::string message;
    // The store took what another program wrote: what shows it must be drawn again.
    bool monthTaken = false;
    bool notesTaken = false;
};

// Before the program waits for a key with none typed ahead: the shown month and the note pad
// written, each only when it holds something other than what its file held when read or last
// written, and not again after a failure until it changes once more. Each first merges what
// another program wrote to its file meanwhile.
IdleSave saveWhileIdle(Desk& desk, const DataDirectory& dir);
// The same in the calendar view: what was taken repainted, the message shown on row 22 with the
// bell.
void saveWhileIdle(Desk& desk, ScreenLayer& screen, const DataDirectory& dir);

// The saves that end a run: the shown month, then the note pad. True when nothing unsaved was
// lost, so the program may end; otherwise the bell has sounded, row 22 says what could not be
// written, and the calendar view goes on with everything still in memory.
bool finishRun(Desk& desk, ScreenLayer& screen, const DataDirectory& dir);

// Exit statuses: everything saved; something could not be saved and is in a recovery file.
inline constexpr int EXIT_SAVED = 0;
inline constexpr int EXIT_KEPT_IN_RECOVERY = 3;

// The saves that end a run for good, over the shown month and the note pad alike: each store
// saved, or else what it holds kept in a recovery file in the state directory, with a line for
// `lines` ("Cannot save ...; a copy is in ..."). A copy that cannot be written either: with
// stopAtLostCopy the saves end there and its reason is returned (nothing of the line is kept);
// without, the line says no copy could be kept and the next store is saved all the same.
std::optional<std::string> saveOrKeepCopies(Desk& desk, const DataDirectory& dir, bool stopAtLostCopy,
                                            std::string& lines);

// F10 while a failed save is on row 22: the saves of finishRun, and whatever of them fails
// again written to a recovery file in the state directory instead, named in desk.stopReport.
// The exit status once everything is either saved or kept; nothing when even a recovery file
// could not be written (row 22 then says why, and the program stays).
std::optional<int> finishKeepingCopies(Desk& desk, ScreenLayer& screen, const DataDirectory& dir);

// Row 22 of the calendar view: a message with the bell, kept until the next key, with the hidden
// cursor on it; clearing it puts the cursor back where it rested before.
void showMessage(Desk& desk, ScreenLayer& screen, std::string_view message);
// A failed save's message, with the offer that F10 again quits.
void showSaveFailure(Desk& desk, ScreenLayer& screen, std::string_view message);
// Row 22 with the bell, when the shown month's file is there but could not be read.
void showReadProblem(Desk& desk, ScreenLayer& screen);
void clearSaveFailure(Desk& desk, ScreenLayer& screen);

}  // namespace varnolik
