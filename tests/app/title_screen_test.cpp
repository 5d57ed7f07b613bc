// The title screen row by row, the year from the state, and the one key it takes.
#include "app/title_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_display.h"
#include "console/screen_layer.h"
#include "screen_text.h"

namespace varnolik {
namespace {

using testing::attrRow;
using testing::rowsAre;

// The box is 34 columns wide, two sides around 32 characters, so with 24 blanks before it it
// covers columns 24 to 57. The address lines and the prompt start at the same column.
const std::string INDENT(24, ' ');

// The text must be exactly 32 characters wide, or the right side no longer lines up with the
// corners.
std::string body(const std::string& text) { return INDENT + "║" + text + "║"; }

TEST(TitleScreen, RowByRow) {
    MemoryDisplay display;
    ScreenLayer screen(display);
    screen.currentAttribute = ATTR_REVERSE;  // the title sets the layer up itself
    screen.setCursor(5, 5);
    // Column 5 is left of the box, so row 5 matches its expected text only if the title clears
    // what the layer held before.
    screen.writeCell('x');
    display.pushKey(KEY_F2);  // a function key ends the wait like any other
    // This second key must stay in the queue; a wait that took two would leave 0 and fail the
    // count at the end.
    display.pushKey('q');

    CalendarState state;
    state.year = 1988;
    showTitle(state, screen);

    std::string line;
    // The line character takes several bytes in UTF-8, so it is appended 32 times as a string; the
    // fill constructor repeats a single char.
    for (int i = 0; i < 32; ++i) line += "═";
    const ScreenModel& shown = display.lastPresented();
    EXPECT_TRUE(rowsAre(
        shown, {
                   {0, INDENT + "╔" + line + "╗"},
                   {1, body("        V A R N O L I K         ")},
                   {2, body(std::string(32, ' '))},
                   {3, body("              1988              ")},
                   {4, body(std::string(32, ' '))},
                   {5, body(std::string(32, ' '))},
                   {6, body("                by              ")},
                   {7, body(std::string(32, ' '))},
                   {8, body("                 W.T.Garnek     ")},
                   {9, body(std::string(32, ' '))},
                   {10, body(std::string(32, ' '))},
                   {11, body("          Version  1.0          ")},
                   {12, body(std::string(32, ' '))},
                   {13, INDENT + "╚" + line + "╝"},
                   {14, ""},
                   {15, "If you find this program useful, a contribution of $15 would be appreciated."},
                   {16, ""},
                   {17, INDENT + "W.T.Garnek"},
                   {18, INDENT + "1207 Tarrowmere Lane"},
                   {19, INDENT + "Linden Hollow, VT 05999"},
                   {20, ""},
                   {21, INDENT + "Press any KEY to continue."},
                   {22, ""},
                   {23, ""},
                   {24, ""},
               }));
    for (int row = 0; row < SCREEN_ROWS; ++row) EXPECT_EQ(attrRow(shown, row), "") << "row " << row;
    EXPECT_EQ(shown.cursorRow, 21);
    // The prompt starts at column 24 and has 26 characters, so the cursor rests at 24 + 26 = 50,
    // just after the full stop.
    EXPECT_EQ(shown.cursorColumn, 50);
    EXPECT_EQ(shown.cursorShape, CursorShape::Underline) << "the cursor stays visible after the prompt";
    EXPECT_EQ(screen.currentAttribute, ATTR_NORMAL);
    EXPECT_EQ(display.keysLeft(), 1u) << "exactly one key is taken";
    EXPECT_EQ(display.bells(), 0);
}

// The year is right-aligned in its four places, so 7 gets three more blanks in front: 17 before
// it, 14 after, still 32 in all.
TEST(TitleScreen, YearInFourCharactersBetweenFourteenBlanks) {
    struct Case {
        int year;
        const char* body;
    };
    const Case cases[] = {
        {1988, "              1988              "},
        {2026, "              2026              "},
        {9999, "              9999              "},
        {7, "                 7              "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        MemoryDisplay display;
        ScreenLayer screen(display);
        // The key is queued before the call because showTitle waits for one before it returns.
        display.pushKey(KEY_ENTER);
        CalendarState state;
        state.year = static_cast<std::int16_t>(c.year);
        showTitle(state, screen);
        EXPECT_TRUE(rowsAre(display.lastPresented(), {{3, body(c.body)}}));
    }
}

}  // namespace
}  // namespace varnolik
