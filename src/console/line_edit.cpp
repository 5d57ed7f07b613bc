// The line entry: ends at Enter or when the field is full. Backspace or Left at the first
// position beeps. While a line is typed the cursor stands where the next character goes; when
// the line ends the hidden cursor rests on the field's first character.
#include "console/line_edit.h"

namespace varnolik {

namespace {

constexpr std::uint8_t BLANK = 32;
constexpr KeyCode LAST_ACCEPTED = 128;

bool accepted(KeyCode key) { return key >= 32 && key <= LAST_ACCEPTED; }

}  // namespace

void editLine(std::span<std::uint8_t> text, int row, int column, ScreenLayer& screen) {
    const int width = static_cast<int>(text.size());

    auto cursorAt = [&](int position) { screen.setCursor(row, column + position - 1); };
    auto refuse = [&](int position) {
        screen.cursorOff();
        screen.beep();
        cursorAt(position);
        screen.cursorOn();
    };
    auto finish = [&](int position) {
        // Ended by Enter: the rest of the field goes blank in the text and on the screen.
        for (int rest = position; rest <= width; ++rest) {
            text[rest - 1] = BLANK;
            screen.echoChar(BLANK);
        }
        screen.cursorOff();
        cursorAt(1);
    };

    cursorAt(1);
    screen.cursorOn();

    int position = 1;
    while (position <= width) {
        KeyCode key;
        try {
            key = screen.readKey();
        } catch (const StopRequested&) {
            finish(position);
            throw;
        }
        if (key == KEY_BACKSPACE || key == KEY_LEFT) {
            if (position == 1) {
                refuse(position);
                continue;
            }
            // Only the screen is blanked; the stored character waits to be overtyped or blanked at the end.
            --position;
            screen.cursorOff();
            cursorAt(position);
            screen.putConsoleChar(BLANK);
            cursorAt(position);
            screen.cursorOn();
        } else if (key == KEY_ENTER) {
            break;
        } else if (accepted(key)) {
            text[position - 1] = static_cast<std::uint8_t>(key);
            screen.echoChar(key);
            ++position;
        } else {
            refuse(position);
        }
    }
    finish(position);
}

}  // namespace varnolik
