// The real program's key loop against the memory display: a fixed today, a temporary data
// directory, and a key script. A script that runs out fails the test at once.
#pragma once

#include <ctime>
#include <memory>

#include "app/desk.h"
#include "console/memory_display.h"
#include "console/screen_layer.h"
#include "temp_dir.h"

namespace varnolik::testing {

// Local midday of that date, so a time zone cannot move it to another day.
std::time_t localNoon(int day, int month, int year);

class DeskHarness {
public:
    DeskHarness(int day, int month, int year);

    MemoryDisplay& display() { return display_; }
    ScreenLayer& screen() { return *screen_; }
    Desk& desk() { return *desk_; }
    TempDir& dir() { return dir_; }

    // Runs the program from start-up with a fresh desk and screen over the same directory,
    // until it ends. Returns its exit status, or -1 when the script ran out (a test failure).
    int run();

private:
    std::time_t today_;
    TempDir dir_;
    MemoryDisplay display_;
    std::unique_ptr<ScreenLayer> screen_;
    std::unique_ptr<Desk> desk_;
};

}  // namespace varnolik::testing
