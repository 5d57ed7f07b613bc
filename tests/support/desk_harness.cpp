// Runs the whole calendar against the memory display.
#include "desk_harness.h"

#include <gtest/gtest.h>

#include "app/program.h"
#include "screen_text.h"

namespace varnolik::testing {

std::time_t localNoon(int day, int month, int year) {
    std::tm parts{};
    parts.tm_mday = day;
    parts.tm_mon = month - 1;
    parts.tm_year = year - 1900;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

DeskHarness::DeskHarness(int day, int month, int year)
    : today_(localNoon(day, month, year)),
      screen_(std::make_unique<ScreenLayer>(display_)),
      desk_(std::make_unique<Desk>()) {}

int DeskHarness::run() {
    screen_ = std::make_unique<ScreenLayer>(display_);
    desk_ = std::make_unique<Desk>();
    int status = runCalendar(*desk_, *screen_, dir_.data(), today_);
    // The program takes a script that runs out for a failure of its own and ends with it.
    if (status == 1 && desk_->stopReport.find(ScriptExhausted().what()) != std::string::npos) {
        ADD_FAILURE() << "the key script ran out; the screen was:\n" << screenDump(screen_->model());
        return -1;
    }
    return status;
}

}  // namespace varnolik::testing
