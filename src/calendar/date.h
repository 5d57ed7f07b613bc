// A day and a month of the calendar as values, the one place that knows the leap rule
// (Gregorian: 1900 and 2100 are common years) and the ISO form YYYY-MM-DD. Both programs speak
// in these; the screen's CalendarState turns into them with dateOf and monthOf.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/calendar_state.h"

namespace varnolik {

struct Month {
    int year = 0;
    int month = 0;  // 1..12
    auto operator<=>(const Month&) const = default;
};

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    auto operator<=>(const Date&) const = default;
};

// The first and last days the calendar shows.
inline constexpr Date FIRST_DATE{1, 1, 1};
inline constexpr Date LAST_DATE{9999, 12, 31};

bool isLeapYear(int year);
// 28..31; 31 for a month number outside 1..12.
int monthLength(int month, int year);
inline int monthLength(Month month) { return monthLength(month.month, month.year); }
// Whether the date is a real day of the years 1..9999.
bool isCalendarDate(const Date& date);

inline Month monthOf(const Date& date) { return Month{date.year, date.month}; }
Month monthOf(const CalendarState& state);
Date dateOf(const CalendarState& state);  // the selected date

Month nextMonth(Month month);
Month previousMonth(Month month);
// The next day; LAST_DATE stays itself.
Date nextDay(const Date& date);
// The same day so many years on (or back); 29 February becomes 28 February in a common year.
Date addYears(const Date& date, int years);

// "YYYY-MM-DD"; nothing for anything else or a day the calendar does not have.
std::optional<Date> parseIsoDate(std::string_view text);
std::string isoDate(const Date& date);

}  // namespace varnolik
