// The date facts the calendar shares. dayOfWeek counts in whole numbers (January and February
// as months 13 and 14 of the year before, so the leap day ends the counted year); daysInMonth
// follows the Gregorian rule, so 1900 and 2100 have a 28-day February.
#include "calendar/dates.h"

#include <algorithm>

#include "calendar/date.h"

namespace varnolik {

namespace {

template <std::size_t N>
constexpr std::array<char, N> field(const char* text) {
    std::array<char, N> out{};
    for (std::size_t i = 0; i + 1 < N && text[i] != '\0'; ++i) out[i] = text[i];
    return out;
}

}  // namespace

const std::array<std::array<char, 10>, 13> MONTH_NAMES{
    field<10>(""),         field<10>("January"),   field<10>("February"), field<10>("March"),
    field<10>("April"),    field<10>("May"),       field<10>("June"),     field<10>("July"),
    field<10>("August"),   field<10>("September"), field<10>("October"),  field<10>("November"),
    field<10>("December"),
};

const std::array<std::array<char, 11>, 7> WEEKDAY_NAMES{
    field<11>("Sunday "),   field<11>("Monday "), field<11>("Tuesday "),  field<11>("Wednesday "),
    field<11>("Thursday "), field<11>("Friday "), field<11>("Saturday "),
};

const std::array<std::int16_t, 13> MONTH_LENGTHS{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::int16_t dayOfWeek(std::int16_t day, std::int16_t month, std::int16_t year) {
    int d = day, m = month, y = year;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    // y is 0 at the earliest (January of year 1), so the divisions need no floor correction.
    int sum = d + 2 * m + 3 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400 + 1;
    return static_cast<std::int16_t>(sum % 7);
}

std::int16_t daysInMonth(std::int16_t month, std::int16_t year) {
    return static_cast<std::int16_t>(monthLength(month, year));
}

void readToday(CalendarState& state, std::time_t now) {
    std::tm parts{};
    if (localtime_r(&now, &parts) == nullptr) {
        // A clock the C library cannot turn into a date: start on 1 January 1970 rather than
        // on a date the calendar cannot show.
        parts = std::tm{};
        parts.tm_mday = 1;
        parts.tm_year = 70;
    }
    int year = std::clamp(parts.tm_year + 1900, int{FIRST_YEAR}, int{LAST_YEAR});
    state.month = static_cast<std::int16_t>(parts.tm_mon + 1);
    state.year = static_cast<std::int16_t>(year);
    // Only a clock past the last year can make the day too long for the year it is moved to.
    state.day = std::min(static_cast<std::int16_t>(parts.tm_mday), daysInMonth(state.month, state.year));
}

}  // namespace varnolik
