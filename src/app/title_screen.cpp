// Everything on the title screen goes out as console text, so each cell keeps the normal
// attribute of the clear. The box stands at columns 24..57 with a 32-character body.
#include "app/title_screen.h"

#include "text/cp437.h"

namespace varnolik {

namespace {

constexpr const char* INDENT = "                        ";  // 24 blanks
constexpr int BODY_WIDTH = 32;

// Nothing here places the cursor: the line starts wherever the cursor stands, and the closing
// newline puts the next one under it. 24 blanks, a corner, 32 bars and a corner make 58
// characters.
void boxEdge(ScreenLayer& screen, std::uint8_t left, std::uint8_t right) {
    screen.printText("%s", INDENT);
    screen.printText("%c", left);
    for (int i = 0; i < BODY_WIDTH; ++i) screen.printText("%c", box::DOUBLE_HORIZONTAL);
    screen.printText("%c\n", right);
}

// `body` is exactly 32 characters.
void boxRow(ScreenLayer& screen, const char* body) {
    // The body is neither padded nor cut, so one of 31 characters would pull the right side in by
    // a column.
    screen.printText("%s", INDENT);
    screen.printText("%c%s%c\n", box::DOUBLE_VERTICAL, body, box::DOUBLE_VERTICAL);
}

constexpr const char* BLANK_BODY = "                                ";

}  // namespace

// Reads only the year from the state, so the date must have been read before this.
void showTitle(const CalendarState& state, ScreenLayer& screen) {
    screen.currentAttribute = ATTR_NORMAL;
    screen.clearScreen();
    screen.setCursor(0, 0);

    boxEdge(screen, box::DOUBLE_TOP_LEFT, box::DOUBLE_TOP_RIGHT);
    boxRow(screen, "        V A R N O L I K         ");
    boxRow(screen, BLANK_BODY);
    // The year row is formatted here, as boxRow takes finished text: 14 blanks, 4 digits and 14
    // blanks make the 32.
    screen.printText("%s", INDENT);
    screen.printText("%c              %4d              %c\n", box::DOUBLE_VERTICAL, state.year,
                     box::DOUBLE_VERTICAL);
    boxRow(screen, BLANK_BODY);
    boxRow(screen, BLANK_BODY);
    boxRow(screen, "                by              ");
    boxRow(screen, BLANK_BODY);
    boxRow(screen, "                 W.T.Garnek     ");
    boxRow(screen, BLANK_BODY);
    boxRow(screen, BLANK_BODY);
    boxRow(screen, "          Version  1.0          ");
    boxRow(screen, BLANK_BODY);
    boxEdge(screen, box::DOUBLE_BOTTOM_LEFT, box::DOUBLE_BOTTOM_RIGHT);
    screen.printText("\n");
    // Two calls make one row of 76 characters, since the first ends without a newline.
    screen.printText("If you find this program useful, a contribution of $15 ");
    screen.printText("would be appreciated.\n");
    screen.printText("\n");
    screen.printText("%sW.T.Garnek\n", INDENT);
    screen.printText("%s1207 Tarrowmere Lane\n", INDENT);
    screen.printText("%sLinden Hollow, VT 05999\n", INDENT);
    screen.printText("\n");
    screen.printText("%sPress any KEY to continue.", INDENT);

    // The key's value is discarded before the key loop starts, so F10 here only leaves the title.
    screen.readKey();
}

}  // namespace varnolik
