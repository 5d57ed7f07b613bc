// The calendar view's commands: one key, one case. Keys without a command sound the bell.
#pragma once

#include <string_view>

#include "app/desk.h"
#include "console/key_codes.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"

namespace varnolik {

// Runs the command of one key of the calendar view. F10 itself does nothing here; the key loop
// ends after it (see finishRun).
void dispatchKey(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, KeyCode key);

// The saves that end a run: the shown month, then the note pad. True when nothing unsaved was
// lost, so the program may end; otherwise the bell has sounded, row 22 says what could not be
// written, and the calendar view goes on with everything still in memory.
bool finishRun(Desk& desk, ScreenLayer& screen, const DataDirectory& dir);

// Row 22 of the calendar view: a message about a failed save or printout, with the bell, kept
// until the next key, with the hidden cursor on it; clearing it puts the cursor back where it
// rested before.
void showSaveFailure(Desk& desk, ScreenLayer& screen, std::string_view message);
void clearSaveFailure(Desk& desk, ScreenLayer& screen);

}  // namespace varnolik
