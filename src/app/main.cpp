// The program: no arguments are read. It refuses to start where there is no terminal it can
// drive, and where another copy already runs in this directory, before any data file is read
// and before the terminal is touched; and it always gives the terminal back as it found it.
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "app/program.h"
#include "files/directory_lock.h"
#include "console/screen_layer.h"
#include "console/terminal_display.h"

int main() {
    using namespace varnolik;
    if (auto problem = terminalProblem()) {
        std::fprintf(stderr, "varnolik: %s\n", problem->c_str());
        return 1;
    }
    const DataDirectory dir{"."};
    // Held until main returns; the kernel drops it if the process dies first.
    InstanceLock lock = InstanceLock::take(dir);
    if (lock.outcome() != InstanceLock::Outcome::Held) {
        std::fprintf(stderr, "varnolik: %s\n", lock.refusal().c_str());
        return 1;
    }
    std::unique_ptr<TerminalDisplay> display;
    try {
        display = TerminalDisplay::open();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "varnolik: %s\n", failure.what());
        return 1;
    }

    static Desk desk;
    ScreenLayer screen(*display);
    int status = 1;
    try {
        status = runCalendar(desk, screen, dir, std::time(nullptr));
    } catch (const std::exception& failure) {
        display->restore();
        std::fprintf(stderr, "varnolik: %s\n", failure.what());
        return 1;
    }
    display->restore();
    if (!desk.stopReport.empty()) std::fprintf(stderr, "varnolik: %s", desk.stopReport.c_str());
    return status;
}
