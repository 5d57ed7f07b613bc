// The cell model: printText's conversions, the teletype rules of console output against the
// cell writes, the clear operations, and readKey over a scripted display.
#include "console/screen_layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/memory_display.h"
#include "screen_text.h"
#include "text/cp437.h"

namespace varnolik {
namespace {

using testing::attrRowsAre;
using testing::rowsAre;
using testing::rowText;

// GoogleTest builds a new fixture for each test, so no cells, cursor or queued keys carry over.
// The display is declared before the screen because members are built in that order and the screen
// is given the display.
class ScreenLayerTest : public ::testing::Test {
protected:
    MemoryDisplay display;
    ScreenLayer screen{display};

    // The screen filled with reverse video, as under a bar.
    void paintReverse() {
        // clearScreen fills with the current attribute. Setting it back to normal afterwards lets
        // a test tell a cell that kept its reverse video from one that took the current attribute.
        screen.currentAttribute = ATTR_REVERSE;
        screen.clearScreen();
        screen.currentAttribute = ATTR_NORMAL;
    }
};

TEST_F(ScreenLayerTest, PrintTextConversions) {
    struct Case {
        const char* expected;
        std::function<void(ScreenLayer&)> print;
    };
    const Case cases[] = {
        {"plain text", [](ScreenLayer& s) { s.printText("plain text"); }},
        {"[x]", [](ScreenLayer& s) { s.printText("[%c]", 'x'); }},
        {"[\xC9]", [](ScreenLayer& s) { s.printText("[%C]", 201); }},  // byte 201 is ╔
        {"[hello]", [](ScreenLayer& s) { s.printText("[%s]", "hello"); }},
        {"[-1234]", [](ScreenLayer& s) { s.printText("[%d]", -1234); }},
        {"[ 7]", [](ScreenLayer& s) { s.printText("[%2d]", 7); }},
        {"[1988]", [](ScreenLayer& s) { s.printText("[%4d]", 1988); }},
        {"[12345]", [](ScreenLayer& s) { s.printText("[%2d]", 12345); }},
        {"[7  ]", [](ScreenLayer& s) { s.printText("[%-3d]", 7); }},
        {"[007]", [](ScreenLayer& s) { s.printText("[%03d]", 7); }},
        {"[-07]", [](ScreenLayer& s) { s.printText("[%03d]", -7); }},
        {"[  ab]", [](ScreenLayer& s) { s.printText("[%4s]", "ab"); }},
        {"[ab  ]", [](ScreenLayer& s) { s.printText("[%-4s]", "ab"); }},
        // A 16-bit integer: 70000 wraps to 4464.
        {"[4464]", [](ScreenLayer& s) { s.printText("[%d]", 70000); }},
        // "% " is one blank and takes no argument, so the character lands after two blanks.
        {"[  Z]", [](ScreenLayer& s) { s.printText("[%  %c]", 'Z'); }},
        {"[5%]", [](ScreenLayer& s) { s.printText("[%d%%]", 5); }},
        {"[q]", [](ScreenLayer& s) { s.printText("[%q]"); }},
        {"[a]", [](ScreenLayer& s) { s.printText("[%s]", std::string("a\0b", 3)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A clean row for each case, or the tail of a longer earlier text would stay behind a
        // shorter one.
        screen.clearScreen();
        screen.setCursor(3, 0);
        c.print(screen);
        std::string expected;
        // The expected texts are code page bytes, while rowText gives UTF-8, so each byte is
        // converted first. The cast keeps \xC9 at 201 where char is signed.
        for (const char* p = c.expected; *p; ++p) expected += cp437ToUtf8(static_cast<std::uint8_t>(*p));
        EXPECT_EQ(rowText(screen.model(), 3), expected);
    }
}

TEST_F(ScreenLayerTest, PrintTextStringStopsAt200Characters) {
    std::string longText(300, 'x');
    screen.setCursor(0, 0);
    screen.printText("%s|", longText);
    // 200 x's fill rows 0 and 1 and 40 columns of row 2; then the bar.
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 41);
    // Without the limit, 300 x's would fill three rows and 60 columns, and the bar would land on
    // row 3, column 60.
    EXPECT_EQ(screen.cell(2, 40).character, '|');
}

TEST_F(ScreenLayerTest, ConsoleOutputKeepsEachCellsAttribute) {
    paintReverse();
    screen.setCursor(5, 10);
    // Three ways of console output run on from one another: five characters from column 10 leave
    // the cursor at 15. The current attribute is normal here, so the R's can only come from the
    // cells themselves.
    screen.printText("abc");
    screen.echoChar('d');
    screen.putConsoleChar('e');
    EXPECT_TRUE(rowsAre(screen.model(), {{5, "          abcde"}}));
    EXPECT_TRUE(attrRowsAre(screen.model(), {{5, std::string(80, 'R')}}));
    EXPECT_EQ(screen.cursorColumn(), 15);
}

TEST_F(ScreenLayerTest, CellWritesTakeCurrentAttributeAndLeaveTheCursor) {
    screen.setCursor(2, 3);
    screen.currentAttribute = ATTR_REVERSE;
    screen.writeCell('A');
    screen.writeCell('B');  // the same cell again: the cursor did not move
    // Changing the current attribute touches no cell already written: B stays in reverse video.
    screen.currentAttribute = ATTR_NORMAL;
    EXPECT_TRUE(rowsAre(screen.model(), {{2, "   B"}}));
    EXPECT_TRUE(attrRowsAre(screen.model(), {{2, "...R"}}));
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 3);
}

TEST_F(ScreenLayerTest, TeletypeControls) {
    screen.setCursor(4, 6);
    screen.echoChar('x');
    screen.echoChar(13);  // carriage return: column 0, same row
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 0);
    screen.echoChar(8);  // backspace stops at column 0
    EXPECT_EQ(screen.cursorColumn(), 0);
    // Column 7 is just past the x, so the backspace lands on the x and shows that it is still
    // there.
    screen.setCursor(4, 7);
    screen.echoChar(8);  // and erases nothing
    EXPECT_EQ(screen.cursorColumn(), 6);
    EXPECT_EQ(screen.cell(4, 6).character, 'x');
    screen.echoChar(10);  // echoChar's line feed keeps the column
    EXPECT_EQ(screen.cursorRow(), 5);
    EXPECT_EQ(screen.cursorColumn(), 6);
    screen.putConsoleChar(10);  // putConsoleChar's becomes CR LF
    EXPECT_EQ(screen.cursorRow(), 6);
    EXPECT_EQ(screen.cursorColumn(), 0);
}

TEST_F(ScreenLayerTest, BellSoundsAndChangesNothing) {
    screen.setCursor(1, 1);
    // A copy, not a reference: it has to hold the cells as they were before the bell.
    ScreenModel before = screen.model();
    screen.beep();
    screen.printText("\a");
    EXPECT_EQ(display.bells(), 2);
    EXPECT_EQ(screen.model().cells, before.cells);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

// Each of the three bytes takes one cell, so the cursor ends at column 3; a tab moves no further
// than any other glyph.
TEST_F(ScreenLayerTest, OtherControlBytesAreStoredAsGlyphs) {
    screen.setCursor(0, 0);
    screen.echoChar(0);
    screen.echoChar(9);
    screen.echoChar(27);
    EXPECT_EQ(screen.cell(0, 1).character, 9);
    EXPECT_EQ(screen.cell(0, 2).character, 27);
    EXPECT_EQ(screen.cursorColumn(), 3);
}

TEST_F(ScreenLayerTest, PutGlyphTakesNoByteAsAControl) {
    paintReverse();
    // Two columns from the edge, so bytes 7 and 8 fill row 6 and the other four go to row 7,
    // leaving the cursor at column 4. As console output, 7 would ring and 8, 10 and 13 would move
    // the cursor.
    screen.setCursor(6, 78);
    const std::uint8_t bytes[] = {7, 8, 10, 13, 27, 255};
    for (std::uint8_t byte : bytes) screen.putGlyph(byte);
    // Past the last column it wraps as console output does.
    EXPECT_EQ(screen.cell(6, 78).character, 7);
    EXPECT_EQ(screen.cell(6, 79).character, 8);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(screen.cell(7, i - 2).character, bytes[i]) << "byte " << i;
    EXPECT_EQ(screen.cursorRow(), 7);
    EXPECT_EQ(screen.cursorColumn(), 4);
    EXPECT_EQ(display.bells(), 0);
    EXPECT_TRUE(attrRowsAre(screen.model(), {{6, std::string(80, 'R')}, {7, std::string(80, 'R')}}));
}

TEST_F(ScreenLayerTest, LineFeedOnRow24ScrollsTheScreen) {
    paintReverse();
    screen.setCursor(0, 0);
    // Text on row 0 shows that the scroll really drops the top row, not just that the bottom one
    // moves up.
    screen.printText("top");
    screen.setCursor(24, 0);
    screen.printText("bottom\n");
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 0);
    EXPECT_TRUE(rowsAre(screen.model(), {{0, ""}, {23, "bottom"}, {24, ""}}));
    // The new bottom row is blank in normal video.
    EXPECT_TRUE(attrRowsAre(screen.model(), {{23, std::string(80, 'R')}, {24, ""}}));
}

TEST_F(ScreenLayerTest, WritingPastTheLastColumnWrapsAndScrollsOnRow24) {
    screen.setCursor(3, 79);
    screen.echoChar('a');
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 0);
    screen.setCursor(24, 79);
    screen.echoChar('z');
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 0);
    // The wrap comes with the write to column 79, not with the next character: the screen has
    // already scrolled, so the z written on row 24 is found on row 23.
    EXPECT_EQ(screen.cell(23, 79).character, 'z');
}

TEST_F(ScreenLayerTest, ClearsUseCurrentAttributeAndLeaveTheCursor) {
    struct Case {
        const char* name;
        int row, column;
        // A pointer to the member function, so that one loop can check the three clears against
        // the same kind of range.
        void (ScreenLayer::*clear)();
        int firstRow, firstColumn;  // the first cell cleared; everything after it to row 24 too,
        int lastRow;                // up to this row
    };
    const Case cases[] = {
        {"clearScreen", 7, 9, &ScreenLayer::clearScreen, 0, 0, 24},
        {"clearToEndOfLine", 7, 9, &ScreenLayer::clearToEndOfLine, 7, 9, 7},
        {"clearToEndOfScreen", 7, 9, &ScreenLayer::clearToEndOfScreen, 7, 9, 24},
        {"clearToEndOfScreen on row 24", 24, 5, &ScreenLayer::clearToEndOfScreen, 24, 5, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left reverse video on, and the filling must be normal for cleared cells
        // to stand out.
        screen.currentAttribute = ATTR_NORMAL;
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                // writeCell does not move the cursor, so it is placed for every cell. That also
                // lets the last cell of row 24 be filled without a scroll, which console output
                // would cause.
                screen.setCursor(row, column);
                screen.writeCell('#');
            }
        }
        screen.setCursor(c.row, c.column);
        screen.currentAttribute = ATTR_REVERSE;
        (screen.*c.clear)();
        EXPECT_EQ(screen.cursorRow(), c.row);
        EXPECT_EQ(screen.cursorColumn(), c.column);
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                // For clearToEndOfScreen from row 7, column 9: column 8 of row 7 keeps its #,
                // while column 9 and all of row 8 are cleared. The first column matters only on
                // the first row.
                bool cleared =
                    row <= c.lastRow && (row > c.firstRow || (row == c.firstRow && column >= c.firstColumn));
                Cell expected = cleared ? Cell{32, ATTR_REVERSE} : Cell{'#', ATTR_NORMAL};
                // ASSERT stops at the first wrong cell; a clear that goes wrong could otherwise
                // report up to 2000 of them.
                ASSERT_EQ(screen.cell(row, column), expected) << "row " << row << " column " << column;
            }
        }
    }
}

TEST_F(ScreenLayerTest, ReadCellGivesBlankForZero) {
    screen.setCursor(1, 1);
    screen.writeCell(0);
    // The cell under the cursor is read, and a zero byte comes back as the blank it looks like.
    EXPECT_EQ(screen.readCell(), 32);
    screen.writeCell(201);
    EXPECT_EQ(screen.readCell(), 201);
}

TEST_F(ScreenLayerTest, CursorShape) {
    screen.cursorOff();
    EXPECT_FALSE(screen.cursorVisible());
    screen.cursorOn();
    EXPECT_TRUE(screen.cursorVisible());
}

TEST_F(ScreenLayerTest, ReadKeyPaintsTheModelThenTranslates) {
    // The display hands out its script in the order pushed, keys and raw pairs alike, so the reads
    // below must follow the same order.
    display.pushKeys({KEY_F10, 'a'});
    display.pushRaw(RawKey{0, 0x85});  // F11: not in the table
    screen.setCursor(0, 0);
    screen.printText("shown");
    EXPECT_EQ(screen.readKey(), KEY_F10);
    // This looks at what the display was given, not at the screen's model: readKey must have
    // passed the text on before it returned the key.
    EXPECT_TRUE(rowsAre(display.lastPresented(), {{0, "shown"}}));
    EXPECT_EQ(screen.readKey(), 'a');
    EXPECT_EQ(screen.readKey(), KEY_UNLISTED);
    // With the script used up, a further read throws instead of waiting for a key that cannot
    // come.
    EXPECT_THROW(screen.readKey(), ScriptExhausted);
}

TEST_F(ScreenLayerTest, StopRequestReachesTheCaller) {
    display.pushStop(15);
    try {
        screen.readKey();
        // Reached only if readKey returns normally; without it, a stop request that got lost would
        // let the test pass.
        FAIL() << "no stop request";
    } catch (const StopRequested& stop) {
        EXPECT_EQ(stop.signalNumber, 15);
    }
}

}  // namespace
}  // namespace varnolik
