// The cursor keys' moves at the month's edges in months of every length, and the month steps
// of F1 and F2 across the year's turn, with the day clamped, and at the ends of the year range.
#include "calendar/date_moves.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolik {
namespace {

TEST(DayMoves, WrapWithinTheMonth) {
    enum Key { Right, Left, Up, Down };
    struct Case {
        Key key;
        int length, from, to;
    };
    const Case cases[] = {
        // Right and Left wrap between the last day and the 1st of the same month.
        {Right, 31, 31, 1},
        {Right, 30, 30, 1},
        {Right, 29, 29, 1},
        {Right, 28, 28, 1},
        {Right, 31, 30, 31},
        {Left, 31, 1, 31},
        {Left, 30, 1, 30},
        {Left, 29, 1, 29},
        {Left, 28, 1, 28},
        {Left, 28, 2, 1},
        // Up from the first week lands on the same weekday in the last week.
        {Up, 31, 3, 31},
        {Up, 31, 1, 29},
        {Up, 31, 7, 28},
        {Up, 31, 8, 1},
        {Up, 31, 30, 23},
        {Up, 30, 2, 30},
        {Up, 30, 3, 24},
        {Up, 29, 1, 29},
        {Up, 29, 7, 28},
        {Up, 28, 1, 22},
        {Up, 28, 7, 28},
        // Down from the last week lands on the same weekday in the first week.
        {Down, 31, 31, 3},
        {Down, 31, 29, 1},
        {Down, 31, 25, 4},
        {Down, 31, 24, 31},
        {Down, 31, 1, 8},
        {Down, 30, 30, 2},
        {Down, 30, 24, 3},
        {Down, 30, 23, 30},
        {Down, 29, 29, 1},
        {Down, 29, 22, 29},
        {Down, 28, 28, 7},
        {Down, 28, 22, 1},
        {Down, 28, 21, 28},
    };
    const char* names[] = {"Right", "Left", "Up", "Down"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[c.key]) + " from " + std::to_string(c.from) + " in a " +
                     std::to_string(c.length) + "-day month");
        auto length = static_cast<std::int16_t>(c.length);
        auto from = static_cast<std::int16_t>(c.from);
        std::int16_t to = c.key == Right  ? dayAfterRight(from, length)
                          : c.key == Left ? dayAfterLeft(from, length)
                          : c.key == Up   ? dayAfterUp(from, length)
                                          : dayAfterDown(from, length);
        EXPECT_EQ(to, c.to);
    }
}

TEST(MonthSteps, CrossTheYearAndClampTheDay) {
    struct Case {
        int delta;
        int day, month, year;
        int newDay, newMonth, newYear;
    };
    const Case cases[] = {
        {-1, 15, 1, 1988, 15, 12, 1987},  // January to December of the year before
        {+1, 15, 12, 1988, 15, 1, 1989},  // December to January of the year after
        {-1, 31, 3, 1988, 29, 2, 1988},  {-1, 31, 3, 1989, 28, 2, 1989}, {+1, 31, 1, 1988, 29, 2, 1988},
        {+1, 31, 1, 1989, 28, 2, 1989},  {+1, 31, 1, 1900, 28, 2, 1900}, {+1, 31, 1, 2000, 29, 2, 2000},
        {+1, 31, 5, 1988, 30, 6, 1988},  {-1, 30, 4, 1988, 30, 3, 1988}, {-1, 31, 12, 1988, 30, 11, 1988},
        {+1, 31, 12, 1988, 31, 1, 1989},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.delta < 0 ? "F1 from " : "F2 from ") + std::to_string(c.day) + "/" +
                     std::to_string(c.month) + "/" + std::to_string(c.year));
        CalendarState state;
        state.day = static_cast<std::int16_t>(c.day);
        state.month = static_cast<std::int16_t>(c.month);
        state.year = static_cast<std::int16_t>(c.year);
        state.halfHour = 9;
        state.todayDay = 5;
        ASSERT_TRUE(monthStepAllowed(state, c.delta));
        stepMonth(state, c.delta);
        EXPECT_EQ(state.day, c.newDay);
        EXPECT_EQ(state.month, c.newMonth);
        EXPECT_EQ(state.year, c.newYear);
        EXPECT_EQ(state.halfHour, 1) << "the bar goes back to 8:00";
        EXPECT_EQ(state.todayDay, 5) << "today is not touched";
    }
}

TEST(MonthSteps, StopAtTheEndsOfTheYearRange) {
    struct Case {
        int month, year, delta;
        bool allowed;
    };
    const Case cases[] = {
        {1, 1, -1, false},     {1, 1, +1, true},     {2, 1, -1, true},     {12, 1, -1, true},
        {12, 9999, +1, false}, {12, 9999, -1, true}, {11, 9999, +1, true}, {1, 9999, +1, true},
        {12, 9998, +1, true},  {1, 2, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.year) + (c.delta < 0 ? " F1" : " F2"));
        CalendarState state;
        state.day = 1;
        state.month = static_cast<std::int16_t>(c.month);
        state.year = static_cast<std::int16_t>(c.year);
        EXPECT_EQ(monthStepAllowed(state, c.delta), c.allowed);
    }
}

}  // namespace
}  // namespace varnolik
