// The program: no arguments are read. It refuses to start where there is no terminal it can
// drive, before any file is touched, and always gives the terminal back as it found it.
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "app/program.h"
#include "console/screen_layer.h"
#include "console/terminal_display.h"

int main() {
    using namespace varnolik;
    if (auto problem = terminalProblem()) {
        std::fprintf(stderr, "varnolik: %s\n", problem->c_str());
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
        status = runCalendar(desk, screen, DataDirectory{"."}, std::time(nullptr));
    } catch (const std::exception& failure) {
        display->restore();
        std::fprintf(stderr, "varnolik: %s\n", failure.what());
        return 1;
    }
    display->restore();
    if (!desk.stopReport.empty()) std::fprintf(stderr, "varnolik: %s", desk.stopReport.c_str());
    return status;
}
