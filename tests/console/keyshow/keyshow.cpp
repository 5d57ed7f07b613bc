// keyshow: the key codes the calendar receives, through the real terminal backend, for the
// real-terminal tests. Row 0 reads "keys N last C"; the codes so far run down the rows below.
// With VARNOLIK_KEYSHOW_GLYPHS set it also shows every byte 0..255, sixteen to a row between
// brackets on rows 2..17, and "REV" in reverse video at columns 5..7 of row 19; the codes then
// run down the rows from 20. It ends only when told to stop by a signal, with status 128 + the
// signal's number.
#include <cstdio>
#include <cstdlib>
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
    screen.clearScreen();
    screen.cursorOff();
    bool glyphs = std::getenv("VARNOLIK_KEYSHOW_GLYPHS") != nullptr;
    int firstCodeRow = 2;
    if (glyphs) {
        for (int high = 0; high < 16; ++high) {
            screen.setCursor(2 + high, 0);
            screen.printText("[");
            for (int low = 0; low < 16; ++low) {
                screen.setCursor(2 + high, 1 + low);
                screen.writeCell(static_cast<std::uint8_t>(high * 16 + low));
            }
            screen.setCursor(2 + high, 17);
            screen.printText("]");
        }
        screen.currentAttribute = ATTR_REVERSE;
        for (int i = 0; i < 3; ++i) {
            screen.setCursor(19, 5 + i);
            screen.writeCell(static_cast<std::uint8_t>("REV"[i]));
        }
        screen.currentAttribute = ATTR_NORMAL;
        firstCodeRow = 20;
    }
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
        screen.setCursor(firstCodeRow + (count - 1) % (SCREEN_ROWS - firstCodeRow), 0);
        screen.clearToEndOfLine();
        screen.printText("%4d: %3d", count, last);
    }
}
