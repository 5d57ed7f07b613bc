// Date options. A date is YYYY-MM-DD, read strictly (four-digit year, two-digit month and day,
// a day the month has) so that a typo is a usage error and never some other day, or a word as
// khal and calcurse users type it: today, tomorrow, yesterday, +3d, -1w, a weekday's name (today
// on that weekday, else its next date). Each is given on to the command as YYYY-MM-DD.
#include "cli/cli_dates.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>

#include "calendar/calendar_state.h"
#include "calendar/dates.h"

namespace varnolik::cli {

namespace {

namespace chrono = std::chrono;

chrono::sys_days daysOf(const Date& date) {
    return chrono::sys_days{chrono::year{date.year} / chrono::month{static_cast<unsigned>(date.month)} /
                            chrono::day{static_cast<unsigned>(date.day)}};
}

std::optional<Date> dateOfDays(chrono::sys_days days) {
    chrono::year_month_day ymd{days};
    Date date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
              static_cast<int>(static_cast<unsigned>(ymd.day()))};
    if (date < FIRST_DATE || LAST_DATE < date) return std::nullopt;
    return date;
}

constexpr const char* WEEKDAYS[] = {"sunday",   "monday", "tuesday", "wednesday",
                                    "thursday", "friday", "saturday"};

// "+3d", "-1w": days or weeks from today.
std::optional<int> offsetDays(std::string_view text) {
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    char unit = text.back();
    if (unit != 'd' && unit != 'w') return std::nullopt;
    std::string_view digits = text.substr(1, text.size() - 2);
    int count = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc() || end != digits.data() + digits.size() || count > 4000000) return std::nullopt;
    int days = unit == 'w' ? count * 7 : count;
    return text[0] == '-' ? -days : days;
}

}  // namespace

Date today() {
    CalendarState state;
    readToday(state, std::time(nullptr));
    return dateOf(state);
}

std::optional<Date> readDate(std::string_view text, const Date& today) {
    if (std::optional<Date> date = parseIsoDate(std::string(text))) return date;
    std::string word(text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const chrono::sys_days now = daysOf(today);
    if (word == "today") return today;
    if (word == "tomorrow") return dateOfDays(now + chrono::days{1});
    if (word == "yesterday") return dateOfDays(now - chrono::days{1});
    if (std::optional<int> days = offsetDays(word)) return dateOfDays(now + chrono::days{*days});
    for (unsigned weekday = 0; weekday < 7; ++weekday) {
        std::string_view name = WEEKDAYS[weekday];
        // The whole name, or its first three letters and more ("mon", "tues").
        if (word.size() < 3 || !name.starts_with(word)) continue;
        auto ahead = (chrono::weekday{weekday} - chrono::weekday{now}).count();
        return dateOfDays(now + chrono::days{ahead});
    }
    return std::nullopt;
}

CLI::Validator dateValidator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::optional<Date> date = readDate(value, today());
            if (!date)
                return "takes a date of the years 1 to 9999: YYYY-MM-DD, today, tomorrow, yesterday, +3d, "
                       "-1w "
                       "or a weekday, not " +
                       value;
            value = isoDate(*date);
            return "";
        },
        "", "date");
}

}  // namespace varnolik::cli
