// The calendar from start-up to exit: load, title screen, the calendar view, the key loop,
// and the saves at the end.
#pragma once

#include <ctime>

#include "app/desk.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"

namespace varnolik {

// Runs the whole program on this screen with today's date taken from `now`. Returns the exit
// status: 0 after F10; 128 + the signal's number after a stop request (the work saved first);
// 1 after a failure, with the user's unsaved changes written first and the failure as the first
// line of desk.stopReport. Nothing is thrown out of it.
int runCalendar(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now);

}  // namespace varnolik
