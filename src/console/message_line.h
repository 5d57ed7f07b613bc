// A one-row message over a screen: the bell, the row cleared and the text on it from column 1,
// cut to fit the row and with no byte that would move the cursor or ring the bell. The hidden
// cursor stands on its first character, where a screen reader reads it, until clearing the
// message gives the cursor back to where it rested before.
#pragma once

#include <string>
#include <string_view>

#include "console/screen_layer.h"

namespace varnolik {

// What a screen keeps of its message while it is shown.
struct MessageLine {
    bool shown = false;
    int cursorRowBefore = 0;
    int cursorColumnBefore = 0;
};

// `message` and then `ending`, made to fit the message row (78 columns): the paths in it are
// shortened in the middle first (/home/ann/.../cal/Sep88apt.dat), so that what the message says
// of them (the reason after them) and the ending stay whole; only when that is not enough is the
// message itself cut, still before the ending.
std::string fitMessage(std::string_view message, std::string_view ending = {});

// Shows the message, fitted as fitMessage does.
void showMessageLine(MessageLine& line, int row, ScreenLayer& screen, std::string_view message);
void clearMessageLine(MessageLine& line, int row, ScreenLayer& screen);

}  // namespace varnolik
