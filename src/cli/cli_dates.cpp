// Date options. A date is read strictly (four-digit year, two-digit month and day, a day the
// month has), so that a typo is a usage error and never some other day.
#include "cli/cli_dates.h"

#include <cstdio>
#include <ctime>

#include "calendar/calendar_state.h"
#include "calendar/dates.h"

namespace varnolik::cli {

std::optional<Date> parseDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int fields[3] = {0, 0, 0};
    const std::pair<int, int> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
    for (int f = 0; f < 3; ++f) {
        for (int i = spans[f].first; i < spans[f].first + spans[f].second; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            fields[f] = fields[f] * 10 + (text[i] - '0');
        }
    }
    Date date{fields[0], fields[1], fields[2]};
    if (date.year < FIRST_YEAR || date.year > LAST_YEAR || date.month < 1 || date.month > 12 ||
        date.day < 1 ||
        date.day > daysInMonth(static_cast<std::int16_t>(date.month), static_cast<std::int16_t>(date.year)))
        return std::nullopt;
    return date;
}

Date nextDate(const Date& date) {
    if (date == LAST_DATE) return date;
    Date next = date;
    if (++next.day >
        daysInMonth(static_cast<std::int16_t>(date.month), static_cast<std::int16_t>(date.year))) {
        next.day = 1;
        if (++next.month > 12) {
            next.month = 1;
            ++next.year;
        }
    }
    return next;
}

Date today() {
    CalendarState state;
    readToday(state, std::time(nullptr));
    return Date{state.year, state.month, state.day};
}

std::string isoDate(const Date& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

CLI::Validator dateValidator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return parseDate(value) ? "" : "not a date of the years 1 to 9999 as YYYY-MM-DD: " + value;
        },
        "", "date");
}

}  // namespace varnolik::cli
