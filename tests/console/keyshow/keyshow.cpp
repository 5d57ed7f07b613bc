// keyshow: the key codes the calendar receives, through the real terminal backend, for the
// real-terminal tests. Row 0 reads "keys N last C"; the codes so far run down the rows below.
// It ends only when told to stop by a signal, with status 128 + the signal's number.
#include <cstdio>
#include <exception>
#include <memory>

#include "console/screen_layer.h"
#include "console/terminal_display.h"

int main() {
    using namespace varnolik;
    if (std::optional<std::string> problem = terminalProblem()) {
        std::fprintf(stderr, "keyshow: %s\n", problem->c_str());
        return 1;
    }
    std::unique_ptr<TerminalDisplay> display;
    try {
        display = TerminalDisplay::open();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "keyshow: %s\n", failure.what());
        return 1;
    }
    ScreenLayer screen(*display);
    screen.queryVideoMode();
    screen.clearScreen();
    screen.cursorOff();
    int count = 0;
    KeyCode last = 0;
    for (;;) {
        screen.setCursor(0, 0);
        screen.clearToEndOfLine();
        if (count == 0) {
            screen.printText("keyshow ready");
        } else {
            screen.printText("keys %d last %d", count, last);
        }
        try {
            last = screen.readKey();
        } catch (const StopRequested& stop) {
            display->restore();
            return 128 + stop.signalNumber;
        }
        ++count;
        screen.setCursor(2 + (count - 1) % 22, 0);
        screen.clearToEndOfLine();
        screen.printText("%4d: %3d", count, last);
    }
}
