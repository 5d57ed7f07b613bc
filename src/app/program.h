// The calendar from start-up to exit: load, title screen, the calendar view, the key loop,
// and the saves at the end.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "app/desk.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"

namespace varnolik {

// Runs the whole program on this screen with today's date taken from `now`. Returns the exit
// status: 0 after F10; 3 after F10 twice over a failed save, with what could not be saved in a
// recovery file; 128 + the signal's number after a stop request (the work saved first); 1 after
// a failure, with the user's unsaved changes written first and the failure as the first line of
// desk.stopReport. Nothing is thrown out of it.
int runCalendar(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now);

// Before anything is read, with the directory lock held (so no other copy is in the middle of
// a save here): every file that a killed in-place write left half-written is put back whole
// from its journal, and the temporary files that killed renames left (".Sep88apt.dat.XXXXXX",
// ".notepad.dat.XXXXXX") are removed. Start-up does this first. Gives a line for each journal
// that had to be kept aside.
std::vector<std::string> repairKilledSaves(const DataDirectory& dir);

// The saves of a run that is being ended from outside, with nobody left to answer a message on
// the screen: the shown month and the note pad, and whatever of them cannot be written kept in
// a recovery file instead. desk.stopReport gets a line for each, for standard error once the
// terminal is back.
void saveOnStop(Desk& desk, const DataDirectory& dir);

}  // namespace varnolik
