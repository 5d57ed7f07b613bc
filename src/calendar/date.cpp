// Dates as values. The ISO text is written by hand rather than by printf, four digits of year
// and two of month and day, so that every program writes the same bytes.
#include "calendar/date.h"

#include "calendar/dates.h"

namespace varnolik {

// Computes on dates as plain values and keeps no state between calls. The leap rule feeds
// monthLength, which decides what isCalendarDate accepts, when nextDay rolls over and which parsed
// texts count as dates. nextDay stops at LAST_DATE, while the month and year steps apply no year
// limit.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int monthLength(int month, int year) {
    if (month < 1 || month > 12) return 31;
    return month == 2 && isLeapYear(year) ? 29 : MONTH_LENGTHS[static_cast<std::size_t>(month)];
}

bool isCalendarDate(const Date& date) {
    // The month is tested before monthLength, which answers 31 for month 13 and would let 13/31
    // through.
    return date.year >= FIRST_DATE.year && date.year <= LAST_DATE.year && date.month >= 1 &&
           date.month <= 12 && date.day >= 1 && date.day <= monthLength(date.month, date.year);
}

Month monthOf(const CalendarState& state) { return Month{state.year, state.month}; }
Date dateOf(const CalendarState& state) { return Date{state.year, state.month, state.day}; }

Month nextMonth(Month month) {
    return month.month == 12 ? Month{month.year + 1, 1} : Month{month.year, month.month + 1};
}

Month previousMonth(Month month) {
    return month.month == 1 ? Month{month.year - 1, 12} : Month{month.year, month.month - 1};
}

Date nextDay(const Date& date) {
    // Dates compare by year, then month, then day, so anything past the end also comes back as
    // LAST_DATE.
    if (date >= LAST_DATE) return LAST_DATE;
    if (date.day < monthLength(date.month, date.year)) return Date{date.year, date.month, date.day + 1};
    Month next = nextMonth(monthOf(date));
    return Date{next.year, next.month, 1};
}

Date addYears(const Date& date, int years) {
    Date moved{date.year + years, date.month, date.day};
    // 29 February 2024 plus one year gives 28 February 2025; plus four it stays the 29th.
    if (moved.month == 2 && moved.day == 29 && !isLeapYear(moved.year)) moved.day = 28;
    return moved;
}

std::optional<Date> parseIsoDate(std::string_view text) {
    // The length test comes first, so every fixed index used here lies inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t length) {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            // A non-digit makes the part -1, which isCalendarDate then rejects as below 1.
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    Date date{number(0, 4), number(5, 2), number(8, 2)};
    if (!isCalendarDate(date)) return std::nullopt;
    return date;
}

std::string isoDate(const Date& date) {
    auto digits = [](std::string& out, int value, int width) {
        std::string part(static_cast<std::size_t>(width), '0');
        // Digits fill from the right over zeros, so year 7 at width 4 becomes "0007".
        for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10)
            part[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        out += part;
    };
    std::string text;
    digits(text, date.year, 4);
    text += '-';
    digits(text, date.month, 2);
    text += '-';
    digits(text, date.day, 2);
    return text;
}

}  // namespace varnolik
