// The calendar from start-up to exit: load, title screen, the calendar view, the key loop,
// and the saves at the end.
#pragma once

#include <ctime>

#include "app/desk.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"

namespace varnolik {

// Runs the whole program on this screen with today's date taken from `now`. Returns the exit
// status: 0 after F10; 3 after F10 twice over a failed save, with what could not be saved in a
// recovery file; 128 + the signal's number after a stop request (the work saved first).
int runCalendar(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now);

// The saves of a run that is being ended from outside, with nobody left to answer a message on
// the screen: the shown month and the note pad, and whatever of them cannot be written kept in
// a recovery file instead. desk.stopReport gets a line for each, for standard error once the
// terminal is back.
void saveOnStop(Desk& desk, const DataDirectory& dir);

}  // namespace varnolik
