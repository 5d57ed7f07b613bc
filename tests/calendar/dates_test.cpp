// Weekdays and month lengths against std::chrono's Gregorian calendar over the whole year
// range, the name fields byte for byte, and today's date read from a clock value.
#include "calendar/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

namespace varnolik {
namespace {

namespace chr = std::chrono;

// sys_days counts single days, so adding one crosses months and years without any calendar code of
// the test's own. That makes about 3.65 million dates, with chrono applying the Gregorian rules
// back to year 1.
TEST(DayOfWeek, AgreesWithChronoForEveryDateOfYears1To9999) {
    int mismatches = 0;
    for (chr::sys_days date = chr::sys_days{chr::year{1} / chr::January / 1};
         date <= chr::sys_days{chr::year{9999} / chr::December / 31}; date += chr::days{1}) {
        chr::year_month_day ymd{date};
        auto day = static_cast<std::int16_t>(static_cast<unsigned>(ymd.day()));
        auto month = static_cast<std::int16_t>(static_cast<unsigned>(ymd.month()));
        auto year = static_cast<std::int16_t>(static_cast<int>(ymd.year()));
        // c_encoding gives 0 for Sunday up to 6 for Saturday, the same order in which
        // WEEKDAY_NAMES is indexed.
        std::int16_t expected = static_cast<std::int16_t>(chr::weekday{date}.c_encoding());
        std::int16_t actual = dayOfWeek(day, month, year);
        // The count goes up only when the values differ, and only the first ten differences are
        // printed. The check after the loop reports the full number.
        if (actual != expected && ++mismatches <= 10) {
            ADD_FAILURE() << day << "/" << month << "/" << year << ": got " << actual << ", chrono says "
                          << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Among them the century years: 1900 and 2100 have 28 days in February, 2000 has 29.
TEST(DaysInMonth, AgreesWithChronoForEveryMonthOfYears1To9999) {
    int mismatches = 0;
    for (int year = 1; year <= 9999; ++year) {
        for (unsigned month = 1; month <= 12; ++month) {
            // chrono works out the last day itself, leap years included, so its day number is the
            // month's length.
            chr::year_month_day_last last{chr::year{year} / chr::month{month} / chr::last};
            int expected = static_cast<int>(static_cast<unsigned>(last.day()));
            int actual = daysInMonth(static_cast<std::int16_t>(month), static_cast<std::int16_t>(year));
            if (actual != expected && ++mismatches <= 10) {
                ADD_FAILURE() << month << "/" << year << ": got " << actual << ", chrono says " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The whole field, so a stray byte after the name's terminator shows.
template <std::size_t N>
std::string fieldOf(const std::array<char, N>& field) {
    // The explicit length copies all N bytes; without it the string would stop at the first zero.
    return std::string(field.data(), N);
}

// Months are indexed from 1 and weekdays from 0. "September" fills nine of its ten bytes and
// "Wednesday " with its trailing space ten of eleven, so even the longest names keep a terminator.
TEST(NameTables, NamesSitInZeroFilledFields) {
    const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
    for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(months[m - 1]);
        std::string expected(months[m - 1]);
        expected.resize(10, '\0');
        EXPECT_EQ(fieldOf(MONTH_NAMES[m]), expected);
    }
    const char* weekdays[] = {"Sunday ",   "Monday ", "Tuesday ", "Wednesday ",
                              "Thursday ", "Friday ", "Saturday "};
    for (int w = 0; w < 7; ++w) {
        SCOPED_TRACE(weekdays[w]);
        std::string expected(weekdays[w]);
        expected.resize(11, '\0');
        EXPECT_EQ(fieldOf(WEEKDAY_NAMES[w]), expected);
    }
    const std::int16_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February stays at 28 in the table; the 29 of a leap year has to come from daysInMonth.
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(MONTH_LENGTHS[m], lengths[m - 1]) << "month " << m;
}

TEST(ReadToday, TakesTheLocalDateOfTheClock) {
    struct Case {
        int day, month, year;
    };
    // The dates include a leap day, two year ends and 1 March 2100, which follows 28 February
    // because 2100 is no leap year.
    const Case cases[] = {{28, 9, 1988},  {1, 1, 1980},   {29, 2, 2000},
                          {31, 12, 1999}, {31, 12, 2099}, {1, 3, 2100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.month) + "/" + std::to_string(c.year));
        std::tm parts{};
        parts.tm_mday = c.day;
        // tm counts months from 0 and years from 1900, so September 1988 is stored as 8 and 88.
        parts.tm_mon = c.month - 1;
        parts.tm_year = c.year - 1900;
        // Noon keeps the date clear of clock changes around midnight, and -1 below lets mktime
        // decide whether summer time applies.
        parts.tm_hour = 12;
        parts.tm_isdst = -1;
        std::time_t noon = std::mktime(&parts);

        CalendarState state;
        state.halfHour = 7;
        readToday(state, noon);
        EXPECT_EQ(state.day, c.day);
        EXPECT_EQ(state.month, c.month);
        EXPECT_EQ(state.year, c.year);
        EXPECT_EQ(state.halfHour, 7) << "only the date is set";
    }
}

}  // namespace
}  // namespace varnolik
