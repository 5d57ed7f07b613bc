// The print date selection screen: its three columns and help row, the cursor's walk through
// the month and back to date 1, Enter marking and unmarking, and every other key beeping.
#include "printing/print_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_display.h"
#include "console/screen_layer.h"
#include "screen_text.h"

namespace varnolik {
namespace {

using testing::attrRowsAre;
using testing::RowExpectations;
using testing::rowsAre;
using testing::rowText;

const std::string HELP_ROW = "<SPACEBAR> Move Cursor      <RETURN> Select/Erase Date to Print     <ESC> Quit";

// Where date d's mark stands: rows 11..21 of the first column, then the second, then the third.
struct MarkPlace {
    int row;
    int column;
};
// Rows and columns count from 0. The first two columns hold 11 dates each and the third the rest:
// date 11 is at row 21, column 13; date 12 at row 11, column 32; date 23 at row 11, column 52; and
// date 31 at row 19.
MarkPlace markOf(int d) {
    if (d <= 11) return {10 + d, 13};
    if (d <= 22) return {d - 1, 32};
    return {d - 12, 52};
}

// Keys and checks are queued on the display before choosePrintDates is called, and are taken in
// that order while it runs. Each queue must therefore end in Esc or a stop request.
class PrintSelectionTest : public ::testing::Test {
protected:
    // The calendar view as the selection finds it: the grid and header above row 10, the day
    // panel with its reverse-video bar below.
    void paintCalendarView(int month, int year) {
        state.month = static_cast<std::int16_t>(month);
        state.year = static_cast<std::int16_t>(year);
        screen.clearScreen();
        screen.setCursor(1, 40);
        screen.printText("Wednesday September 28,1988");
        // Row 9 is the last row the selection must leave alone; everything painted below it has to
        // go.
        screen.setCursor(9, 0);
        screen.printText("grid bottom");
        screen.setCursor(11, 1);
        screen.printText(" 8:00 Dentist");
        // The bar covers columns 7 to 38 of row 11 in reverse video, on the very row where dates
        // 1, 12 and 23 will be listed. Clearing the characters without their attributes would
        // leave it showing.
        screen.currentAttribute = ATTR_REVERSE;
        for (int column = 7; column < 39; ++column) {
            screen.setCursor(11, column);
            screen.writeCell(' ');
        }
        // Back to normal, so that the key row below is plain and the tests start without the bar's
        // attribute.
        screen.currentAttribute = ATTR_NORMAL;
        screen.setCursor(24, 1);
        screen.printText("<F2> Next Month");
    }

    void expectCursorAt(const ScreenModel& model, MarkPlace place) {
        EXPECT_EQ(model.cursorRow, place.row);
        EXPECT_EQ(model.cursorColumn, place.column);
        EXPECT_NE(model.cursorShape, CursorShape::Hidden);
    }

    MemoryDisplay display;
    ScreenLayer screen{display};
    CalendarState state;
    PrintSelection selection;
};

TEST_F(PrintSelectionTest, FebruaryOf28DaysListsSixRowsInTheThirdColumn) {
    paintCalendarView(2, 1989);
    // This check runs before the Esc, while the list is still on the screen. Rows 1 and 9 must be
    // as painted, and rows 10, 22 and 24 must be blank.
    display.pushCheck([&](const ScreenModel& model) {
        EXPECT_TRUE(rowsAre(model, {
                                       {1, std::string(40, ' ') + "Wednesday September 28,1988"},
                                       {9, "grid bottom"},
                                       {10, ""},
                                       {11, "February   1 _     February  12 _      February  23 _"},
                                       {12, "February   2 _     February  13 _      February  24 _"},
                                       {13, "February   3 _     February  14 _      February  25 _"},
                                       {14, "February   4 _     February  15 _      February  26 _"},
                                       {15, "February   5 _     February  16 _      February  27 _"},
                                       {16, "February   6 _     February  17 _      February  28 _"},
                                       {17, "February   7 _     February  18 _"},
                                       {18, "February   8 _     February  19 _"},
                                       {19, "February   9 _     February  20 _"},
                                       {20, "February  10 _     February  21 _"},
                                       {21, "February  11 _     February  22 _"},
                                       {22, ""},
                                       {23, HELP_ROW},
                                       {24, ""},
                                   }));
        // The bar that stood on row 11 is cleared away with the rest of the panel.
        RowExpectations plain;
        // An empty expectation stands for a row with no attribute other than normal, over the
        // whole lower part from row 10 to row 24.
        for (int row = 10; row < 25; ++row) plain.emplace_back(row, "");
        EXPECT_TRUE(attrRowsAre(model, plain));
        expectCursorAt(model, {11, 13});
    });
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);

    // The cursor is shown only while dates are being chosen; the caller gets it back hidden.
    EXPECT_FALSE(screen.cursorVisible());
    EXPECT_EQ(display.bells(), 0);
}

TEST_F(PrintSelectionTest, MonthOf31DaysListsNineRowsInTheThirdColumn) {
    paintCalendarView(10, 1988);
    // The third column starts at 23, so 31 days fill nine of its rows, 11 to 19, and the last two
    // rows have only two dates.
    display.pushCheck([&](const ScreenModel& model) {
        EXPECT_TRUE(rowsAre(model, {
                                       {11, "October    1 _     October   12 _      October   23 _"},
                                       {12, "October    2 _     October   13 _      October   24 _"},
                                       {13, "October    3 _     October   14 _      October   25 _"},
                                       {14, "October    4 _     October   15 _      October   26 _"},
                                       {15, "October    5 _     October   16 _      October   27 _"},
                                       {16, "October    6 _     October   17 _      October   28 _"},
                                       {17, "October    7 _     October   18 _      October   29 _"},
                                       {18, "October    8 _     October   19 _      October   30 _"},
                                       {19, "October    9 _     October   20 _      October   31 _"},
                                       {20, "October   10 _     October   21 _"},
                                       {21, "October   11 _     October   22 _"},
                                       {23, HELP_ROW},
                                   }));
    });
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);
}

TEST_F(PrintSelectionTest, LongestMonthNameStillLeavesTheDateColumnsInPlace) {
    paintCalendarView(9, 1988);
    display.pushCheck([&](const ScreenModel& model) {
        // The month name is padded to nine characters, then come a blank, the date in two places,
        // a blank and the mark. "September" fills its field exactly, which still puts the marks at
        // columns 13, 32 and 52.
        EXPECT_TRUE(rowsAre(model, {
                                       {11, "September  1 _     September 12 _      September 23 _"},
                                       {18, "September  8 _     September 19 _      September 30 _"},
                                       {19, "September  9 _     September 20 _"},
                                   }));
    });
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);
}

// Space walks every date in order and, from the month's last date, back to date 1.
TEST_F(PrintSelectionTest, SpaceWalksEveryDateAndWrapsToDateOne) {
    struct Case {
        int month;
        int year;
        int length;
    };
    // One month of each possible length, with February both in a common year and in a leap year.
    for (const Case& month :
         std::vector<Case>{{2, 1989, 28}, {2, 1988, 29}, {11, 1988, 30}, {12, 1988, 31}}) {
        SCOPED_TRACE("month " + std::to_string(month.month) + "/" + std::to_string(month.year));
        // Each month gets its own display and screen, so the bells and leftover keys of one cannot
        // reach the next.
        MemoryDisplay walkDisplay;
        ScreenLayer walkScreen{walkDisplay};
        CalendarState walkState;
        walkState.month = static_cast<std::int16_t>(month.month);
        walkState.year = static_cast<std::int16_t>(month.year);
        // One step more than the month has dates: in a month of 28, step 27 checks date 28 and
        // step 28 checks date 1 again, after the wrap.
        for (int step = 0; step <= month.length; ++step) {
            int d = step % month.length + 1;
            // d is captured by value because the check runs only after this loop has ended.
            walkDisplay.pushCheck([this, d](const ScreenModel& model) {
                SCOPED_TRACE("at date " + std::to_string(d));
                expectCursorAt(model, markOf(d));
            });
            walkDisplay.pushKey(KEY_SPACE);
        }
        // The last space has already moved the cursor to date 2; walking alone must have chosen
        // nothing.
        walkDisplay.pushKey(KEY_ESC);

        PrintSelection walkSelection;
        choosePrintDates(walkState, walkSelection, walkScreen);

        EXPECT_EQ(walkSelection.chosenCount, 0);
        EXPECT_EQ(walkDisplay.bells(), 0);
    }
}

TEST_F(PrintSelectionTest, EnterMarksTheDateAndMovesOn) {
    paintCalendarView(10, 1988);
    // Dates 5, 17 and 31: one in each column.
    for (int i = 1; i < 5; ++i) display.pushKey(KEY_SPACE);
    display.pushKey(KEY_ENTER);
    // Enter on 5 has moved the cursor to 6, so this loop needs 11 spaces to reach 17, not 12. The
    // next one starts at 18 for the same reason.
    for (int i = 6; i < 17; ++i) display.pushKey(KEY_SPACE);
    display.pushKey(KEY_ENTER);
    for (int i = 18; i < 31; ++i) display.pushKey(KEY_SPACE);
    display.pushKey(KEY_ENTER);
    display.pushCheck([&](const ScreenModel& model) {
        EXPECT_TRUE(rowsAre(model, {
                                       {15, "October    5 ■     October   16 _      October   27 _"},
                                       {16, "October    6 _     October   17 ■      October   28 _"},
                                       {19, "October    9 _     October   20 _      October   31 ■"},
                                   }));
        // The cell itself is checked as well as the row's text: the mark must be the expected
        // character in the normal attribute.
        EXPECT_EQ(model.cells[19][52].character, MARK_CHOSEN);
        EXPECT_EQ(model.cells[19][52].attribute, ATTR_NORMAL);
        // Enter on the last date moves on to date 1.
        expectCursorAt(model, {11, 13});
    });
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);

    EXPECT_EQ(selection.chosenCount, 3);
    // Every date is looked at, so a mark stored under a neighbouring number would fail even with
    // the right count.
    for (int d = 1; d <= 31; ++d) {
        SCOPED_TRACE("date " + std::to_string(d));
        EXPECT_EQ(selection.chosen[d], (d == 5 || d == 17 || d == 31) ? 1 : 0);
    }
}

TEST_F(PrintSelectionTest, EnterTwiceOnOneDateLeavesNothingChosen) {
    paintCalendarView(2, 1989);
    display.pushKey(KEY_SPACE);
    display.pushKey(KEY_SPACE);
    display.pushKey(KEY_ENTER);  // date 3
    // The check reads the selection in the middle of the call: the count is already raised when
    // Enter has been handled, not only on leaving.
    display.pushCheck([&](const ScreenModel& model) {
        EXPECT_EQ(model.cells[13][13].character, MARK_CHOSEN);
        EXPECT_EQ(selection.chosenCount, 1);
    });
    // The cursor stands on 4 after the Enter. 27 spaces take it to 28, round to 1 and on to 3,
    // where the second Enter must erase the mark.
    for (int d = 4; d <= 28 + 2; ++d) display.pushKey(KEY_SPACE);  // round the month to date 3
    display.pushCheck([&](const ScreenModel& model) { expectCursorAt(model, {13, 13}); });
    display.pushKey(KEY_ENTER);
    // The mark is an underscore again, just as it was before the first Enter.
    display.pushCheck([&](const ScreenModel& model) {
        EXPECT_EQ(rowText(model, 13), "February   3 _     February  14 _      February  25 _");
    });
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);

    EXPECT_EQ(selection.chosenCount, 0);
    EXPECT_EQ(selection.chosen[3], 0);
}

TEST_F(PrintSelectionTest, OtherKeysBeepAndChangeNothing) {
    struct Key {
        KeyCode code;
        const char* name;
    };
    const std::vector<Key> keys = {
        {KEY_UP, "Up"},
        {KEY_DOWN, "Down"},
        {KEY_LEFT, "Left"},
        {KEY_RIGHT, "Right"},
        {KEY_F1, "F1"},
        {KEY_F2, "F2"},
        {KEY_F4, "F4"},
        {KEY_F5, "F5"},
        {KEY_F10, "F10"},
        {KEY_HOME, "Home"},
        {KEY_INS, "Insert"},
        {KEY_DEL, "Delete"},
        {KEY_BACKSPACE, "Backspace"},
        {'x', "x"},
        {'_', "_"},
        {KEY_UNLISTED, "unlisted"},
    };
    paintCalendarView(10, 1988);
    // One date is chosen first, so that a stray key which erased a mark or moved the cursor would
    // be seen as surely as one that added a mark.
    display.pushKey(KEY_SPACE);
    display.pushKey(KEY_ENTER);  // date 2 chosen, the cursor on date 3
    for (const Key& key : keys) {
        display.pushKey(key.code);
        // A check after each key, with the key's name in the trace, shows which one did harm; a
        // single check at the end could miss two keys that undo each other.
        display.pushCheck([&, key](const ScreenModel& model) {
            SCOPED_TRACE(key.name);
            expectCursorAt(model, {13, 13});
            EXPECT_EQ(rowText(model, 12), "October    2 ■     October   13 _      October   24 _");
            EXPECT_EQ(rowText(model, 13), "October    3 _     October   14 _      October   25 _");
        });
    }
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);

    // One bell for each key in the list. Space, Enter and Esc, which are used here too, must not
    // ring.
    EXPECT_EQ(display.bells(), static_cast<int>(keys.size()));
    EXPECT_EQ(selection.chosenCount, 1);
    EXPECT_EQ(selection.chosen[2], 1);
}

TEST_F(PrintSelectionTest, OpeningClearsTheLastChoice) {
    paintCalendarView(2, 1989);
    selection.chosen[4] = 1;
    // February 1989 ends at 28, so a clearing loop that stopped at the month's last date would
    // leave this flag set.
    selection.chosen[30] = 1;  // left over from a longer month
    selection.chosenCount = 2;
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);

    EXPECT_EQ(selection.chosenCount, 0);
    for (int d = 1; d <= 31; ++d) {
        SCOPED_TRACE("date " + std::to_string(d));
        EXPECT_EQ(selection.chosen[d], 0);
    }
}

TEST_F(PrintSelectionTest, ListIsPlainEvenWhenTheBarsAttributeWasLeftCurrent) {
    paintCalendarView(2, 1989);
    // The bar's painter may leave reverse video current, and the list must not take it over for
    // its text or its blank cells.
    screen.currentAttribute = ATTR_REVERSE;
    // Enter also writes a mark, so a cell changed after the list was drawn is covered by the same
    // check.
    display.pushKey(KEY_ENTER);
    display.pushCheck([&](const ScreenModel& model) {
        RowExpectations plain;
        for (int row = 10; row < 25; ++row) plain.emplace_back(row, "");
        EXPECT_TRUE(attrRowsAre(model, plain));
    });
    display.pushKey(KEY_ESC);

    choosePrintDates(state, selection, screen);
}

TEST_F(PrintSelectionTest, StopRequestPassesUpFromTheKeyWait) {
    paintCalendarView(2, 1989);
    display.pushKey(KEY_ENTER);
    // The stop comes while the selection waits for its next key. It must leave choosePrintDates as
    // an exception and not be taken for a key or for Esc.
    display.pushStop(15);

    EXPECT_THROW(choosePrintDates(state, selection, screen), StopRequested);
    // The date marked before the stop stays in the caller's selection, because it was written
    // there as soon as Enter was pressed.
    EXPECT_EQ(selection.chosen[1], 1);
}

}  // namespace
}  // namespace varnolik
