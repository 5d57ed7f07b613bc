// The month grid as text rows (whole months, every first-week layout and last-week length,
// and every month of 1900..2100 against Python's calendar module), the two-cell highlight, and
// the date header's rewrite.
#include "calendar/month_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/dates.h"
#include "console/memory_display.h"
#include "console/screen_layer.h"
#include "screen_text.h"

namespace varnolik {
namespace {

using testing::attrRow;
using testing::attrRowsAre;
using testing::rowsAre;
using testing::rowText;

// These four strings are the fixed rows of the frame. Each is 22 characters wide, with a border at
// columns 0, 3, 6 and so on up to 21, so a day cell p (0 to 6) fills columns 3p+1 and 3p+2.
// weekCells reads the grid by the same arithmetic.
const char* const TOP = "╔══╤══╤══╤══╤══╤══╤══╗";
const char* const INITIALS = "║ S│ M│ T│ W│ T│ F│ S║";
const char* const SEPARATOR = "╟──┼──┼──┼──┼──┼──┼──╢";
const char* const BOTTOM = "╚══╧══╧══╧══╧══╧══╧══╝";

// The member order matters: members are initialised as they are declared, and screen takes display
// in its initialiser. GoogleTest builds a new fixture for each test, but the cases looped over
// inside one test draw on the same screen one after another.
struct GridFixture : ::testing::Test {
    MemoryDisplay display;
    ScreenLayer screen{display};
    CalendarState state;

    // Sets up the state for a month and draws it. It leaves state.weekday alone, so a test that
    // needs the weekday of the chosen day must work it out itself, as the header test does.
    void show(int month, int year, int day = 1) {
        state.day = static_cast<std::int16_t>(day);
        state.month = static_cast<std::int16_t>(month);
        state.year = static_cast<std::int16_t>(year);
        // The layout depends on where the 1st falls, so the weekday is taken for day 1 and not for
        // the day argument. Sunday counts as 0: October 1988 starts on a Saturday, which gives 6
        // and six empty cells before the 1.
        state.firstWeekday = dayOfWeek(1, state.month, state.year);
        drawMonthGrid(state, screen);
    }
    const ScreenModel& model() const { return screen.model(); }
};

TEST_F(GridFixture, WholeMonths) {
    struct Case {
        int month, year;
        testing::RowExpectations rows;
    };
    // Week rows start at screen row 3, so the bottom frame stands at row 3 plus the number of
    // weeks: 7, 8 or 9 here. An empty string expects a row with nothing on it. February 1900
    // starts in column 4, and 4 + 28 = 32 cells make five weeks; a wrongly added 29th would show
    // in row 7 beside the 28.
    const Case cases[] = {
        {2,
         1987,  // starts on a Sunday, 28 days: four week rows
         {{0, TOP},
          {1, INITIALS},
          {2, SEPARATOR},
          {3, "║ 1│ 2│ 3│ 4│ 5│ 6│ 7║"},
          {4, "║ 8│ 9│10│11│12│13│14║"},
          {5, "║15│16│17│18│19│20│21║"},
          {6, "║22│23│24│25│26│27│28║"},
          {7, BOTTOM},
          {8, ""},
          {9, ""}}},
        {2,
         1988,
         {{0, TOP},
          {1, INITIALS},
          {2, SEPARATOR},
          {3, "║  │ 1│ 2│ 3│ 4│ 5│ 6║"},
          {4, "║ 7│ 8│ 9│10│11│12│13║"},
          {5, "║14│15│16│17│18│19│20║"},
          {6, "║21│22│23│24│25│26│27║"},
          {7, "║28│29│  │  │  │  │  ║"},
          {8, BOTTOM},
          {9, ""}}},
        {10,
         1988,  // starts on a Saturday, 31 days: six week rows
         {{0, TOP},
          {1, INITIALS},
          {2, SEPARATOR},
          {3, "║  │  │  │  │  │  │ 1║"},
          {4, "║ 2│ 3│ 4│ 5│ 6│ 7│ 8║"},
          {5, "║ 9│10│11│12│13│14│15║"},
          {6, "║16│17│18│19│20│21│22║"},
          {7, "║23│24│25│26│27│28│29║"},
          {8, "║30│31│  │  │  │  │  ║"},
          {9, BOTTOM}}},
        {2,
         1900,  // a common year in spite of being divisible by 4
         {{3, "║  │  │  │  │ 1│ 2│ 3║"}, {7, "║25│26│27│28│  │  │  ║"}, {8, BOTTOM}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.year));
        // Something on the screen before, so the grid's clear shows.
        screen.setCursor(15, 30);
        // Row 15 lies below the tallest grid, so this text goes away only if drawing clears more
        // than the rows it fills.
        screen.printText("left over");
        show(c.month, c.year);
        EXPECT_TRUE(rowsAre(model(), c.rows));
        // Six weeks put the bottom frame on row 9, so from row 10 down the screen must be blank
        // whatever the month.
        for (int row = 10; row < SCREEN_ROWS; ++row) EXPECT_EQ(rowText(model(), row), "") << "row " << row;
        // Drawing the grid alone must not highlight a day, although state.day is set; the
        // highlight is left to markDay.
        for (int row = 0; row < SCREEN_ROWS; ++row) EXPECT_EQ(attrRow(model(), row), "") << "row " << row;
    }
}

// A 31-day month drawn from each first weekday gives each of the seven first-week layouts and
// each of the seven last-week lengths.
TEST_F(GridFixture, EveryFirstWeekLayoutAndLastWeekLength) {
    // Indexed by the weekday of the 1st, which equals the number of empty cells before it.
    const char* firstWeeks[7] = {
        "║ 1│ 2│ 3│ 4│ 5│ 6│ 7║", "║  │ 1│ 2│ 3│ 4│ 5│ 6║", "║  │  │ 1│ 2│ 3│ 4│ 5║",
        "║  │  │  │ 1│ 2│ 3│ 4║", "║  │  │  │  │ 1│ 2│ 3║", "║  │  │  │  │  │ 1│ 2║",
        "║  │  │  │  │  │  │ 1║",
    };
    // Indexed by how many days the last week holds, 1 to 7. Entry 0 is a filler that the formula
    // below cannot reach, since it adds 1 to a remainder.
    const char* lastWeeks[8] = {
        nullptr,
        "║31│  │  │  │  │  │  ║",
        "║30│31│  │  │  │  │  ║",
        "║29│30│31│  │  │  │  ║",
        "║28│29│30│31│  │  │  ║",
        "║27│28│29│30│31│  │  ║",
        "║26│27│28│29│30│31│  ║",
        "║25│26│27│28│29│30│31║",
    };
    for (int first = 0; first < 7; ++first) {
        SCOPED_TRACE("first weekday " + std::to_string(first));
        state.day = 1;
        state.month = 1;
        state.year = 1988;
        // The weekday is set by hand and need not be the true one for January 1988, so the test
        // also shows that the grid takes its layout from firstWeekday and does not work it out
        // again from the date.
        state.firstWeekday = static_cast<std::int16_t>(first);
        drawMonthGrid(state, screen);
        // (first + 30) % 7 is the column of the 31st, and one more is the number of days in its
        // week. For first = 5 that is 35 % 7 + 1 = 1, the 31 alone; for first = 0 it is 30 % 7 + 1
        // = 3, the days 29 to 31.
        int lastWeekDays = (first + 30) % 7 + 1;
        // Empty cells and days together fill five rows of seven up to 35. A start in column 4
        // gives exactly 35 and stays at five weeks; column 5 gives 36 and needs a sixth.
        int weeks = first + 31 > 35 ? 6 : 5;
        EXPECT_TRUE(rowsAre(model(), {{3, firstWeeks[first]},
                                      {2 + weeks, lastWeeks[lastWeekDays]},
                                      {3 + weeks, BOTTOM},
                                      {4 + weeks, ""}}));
    }
}

// The day in each of the seven cells of a week row; 0 for an empty cell, -1 for anything else.
std::vector<int> weekCells(const ScreenModel& model, int row) {
    std::vector<int> days;
    for (int p = 0; p < 7; ++p) {
        // Skips the border to the left of the cell: for p = 6 the two digits are at columns 19 and
        // 20.
        char tens = static_cast<char>(model.cells[row][3 * p + 1].character);
        char units = static_cast<char>(model.cells[row][3 * p + 2].character);
        if (tens == ' ' && units == ' ') {
            days.push_back(0);
        } else if ((tens == ' ' || (tens >= '1' && tens <= '3')) && units >= '0' && units <= '9') {
            // A blank tens place counts as zero, so " 7" gives 7 and "31" gives 31.
            days.push_back((tens == ' ' ? 0 : tens - '0') * 10 + (units - '0'));
        } else {
            // An impossible day number keeps a stray character from passing as a day or as an
            // empty cell.
            days.push_back(-1);
        }
    }
    return days;
}

TEST_F(GridFixture, EveryMonthFrom1900To2100MatchesPythonsCalendar) {
    // Sunday-first weeks from an implementation no one here wrote: "year month weeks d d d ...".
    const char* command =
        "python3 -c 'import calendar\n"
        "c = calendar.Calendar(6)\n"
        "for y in range(1900, 2101):\n"
        "    for m in range(1, 13):\n"
        "        w = c.monthdayscalendar(y, m)\n"
        "        print(y, m, len(w), *[d for week in w for d in week])'";
    // The shell keeps the newlines inside the single quotes, so Python receives a whole indented
    // program. Calendar(6) starts its weeks on Sunday, because Python counts Monday as 0, and
    // monthdayscalendar pads with 0, the value weekCells gives for an empty cell.
    FILE* pipe = popen(command, "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // pclose returns the exit status of the command, so a missing python3 stops the test here
    // instead of leaving an empty list to compare.
    ASSERT_EQ(pclose(pipe), 0) << "python3 could not list the months";

    std::istringstream lines(output);
    std::string line;
    int months = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int year = 0, month = 0, weeks = 0;
        fields >> year >> month >> weeks;
        SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(year));
        show(month, year);
        for (int week = 0; week < weeks; ++week) {
            // Each week in the output is seven numbers, padding included, so reading seven at a
            // time keeps the fields in step with the rows.
            std::vector<int> expected(7);
            for (int& day : expected) fields >> day;
            EXPECT_EQ(weekCells(model(), 3 + week), expected) << "week " << week + 1;
        }
        // Comparing the weeks alone would not notice a further row drawn after the last one; the
        // frame has to follow directly.
        EXPECT_EQ(rowText(model(), 3 + weeks), BOTTOM) << "the grid should have " << weeks << " week rows";
        ++months;
    }
    // A list cut short would make the loop above run fewer times without failing, so the count of
    // 2412 months is checked as well.
    EXPECT_EQ(months, 201 * 12) << "python3 gave fewer months than asked for";
}

TEST_F(GridFixture, MarkDayHighlightsTwoCellsAndRestoresTheAttribute) {
    struct Case {
        int day, month, year;
        int row;
        const char* text;   // the row as the grid drew it: the highlight changes no character
        const char* attrs;  // the row's attributes with the day highlighted
    };
    // In attrs a dot is a normal column and R a reversed one, and normal columns at the end are
    // left out. For 31 October 1988 the cell is 6 + 30 = 36: week 5 puts it on row 8, and column 1
    // starts at 3 * 1 + 1 = 4, hence four dots before RR.
    const Case cases[] = {
        {31, 10, 1988, 8, "║30│31│  │  │  │  │  ║", "....RR"},
        {1, 10, 1988, 3, "║  │  │  │  │  │  │ 1║", "...................RR"},
        {28, 9, 1988, 7, "║25│26│27│28│29│30│  ║", "..........RR"},
        {5, 2, 1988, 3, "║  │ 1│ 2│ 3│ 4│ 5│ 6║", "................RR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.month) + "/" + std::to_string(c.year));
        show(c.month, c.year, c.day);
        // The cursor is put well away from the grid, so markDay has to find the day's cell from
        // the state alone.
        screen.setCursor(20, 60);
        screen.currentAttribute = 0x1E;  // whatever the caller had, it gets back
        markDay(state, screen, ATTR_REVERSE);
        EXPECT_EQ(screen.currentAttribute, 0x1E);
        EXPECT_TRUE(rowsAre(model(), {{c.row, c.text}}));
        EXPECT_TRUE(attrRowsAre(model(), {{c.row, c.attrs}}));
        // Searching the other rows catches a highlight that lands on the wrong week or runs past
        // its two cells.
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            if (row != c.row) {
                EXPECT_EQ(attrRow(model(), row), "") << "row " << row;
            }
        }

        screen.currentAttribute = ATTR_NORMAL;
        // Marking the same day with the normal attribute is how a highlight is taken off; no
        // redraw of the grid is needed.
        markDay(state, screen, ATTR_NORMAL);
        EXPECT_EQ(attrRow(model(), c.row), "") << "the highlight comes off again";
        EXPECT_TRUE(rowsAre(model(), {{c.row, c.text}}));
    }
}

TEST_F(GridFixture, HeaderRewriteLeavesNothingOfALongerDate) {
    show(9, 1988, 28);
    struct Case {
        // The longest header comes first, 27 characters against 24 for the Friday. A rewrite that
        // did not erase would leave the last three characters of the old date behind.
        std::int16_t day;
        const char* header;
    } cases[] = {{28, "Wednesday September 28,1988"},
                 {30, "Friday September 30,1988"},
                 {1, "Thursday September 1,1988"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        state.day = c.day;
        // show fills in the weekday of the 1st but not that of the day itself, which the header
        // prints, so it is worked out anew for each case.
        state.weekday = dayOfWeek(state.day, state.month, state.year);
        drawDateHeader(state, screen);
        // The header shares row 1 with the weekday initials: 22 columns of grid and 18 blanks put
        // it at column 40. Comparing the whole row also shows that the rewrite leaves the grid
        // untouched.
        EXPECT_TRUE(rowsAre(model(), {{1, std::string(INITIALS) + std::string(18, ' ') + c.header}}));
        EXPECT_EQ(attrRow(model(), 1), "");
    }
}

}  // namespace
}  // namespace varnolik
