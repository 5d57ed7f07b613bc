// The message row shared by the calendar view (row 22) and the note pad (row 20).
#include "console/message_line.h"

#include <string>

namespace varnolik {

void showMessageLine(MessageLine& line, int row, ScreenLayer& screen, std::string_view message) {
    screen.beep();
    if (!line.shown) {
        line.cursorRowBefore = screen.cursorRow();
        line.cursorColumnBefore = screen.cursorColumn();
    }
    screen.currentAttribute = ATTR_NORMAL;
    screen.setCursor(row, 0);
    screen.clearToEndOfLine();
    screen.setCursor(row, 1);
    // One line only: a longer text would run on into what is below it.
    std::string text(message.substr(0, SCREEN_COLUMNS - 2));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    screen.printText("%s", text);
    line.shown = true;
    screen.setCursor(row, 1);
}

void clearMessageLine(MessageLine& line, int row, ScreenLayer& screen) {
    if (!line.shown) return;
    screen.setCursor(row, 0);
    screen.clearToEndOfLine();
    line.shown = false;
    screen.setCursor(line.cursorRowBefore, line.cursorColumnBefore);
}

}  // namespace varnolik
