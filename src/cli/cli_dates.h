// Dates on the command line (YYYY-MM-DD, within the years the calendar shows) and stepping
// through them a day at a time.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace varnolik::cli {

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    friend auto operator<=>(const Date&, const Date&) = default;
};

inline constexpr Date FIRST_DATE{1, 1, 1};
inline constexpr Date LAST_DATE{9999, 12, 31};

std::optional<Date> parseDate(const std::string& text);
// The next date; LAST_DATE stays itself.
Date nextDate(const Date& date);
Date today();
// "1988-01-15".
std::string isoDate(const Date& date);

// For CLI11: a usage error unless the value is a date the calendar has.
CLI::Validator dateValidator();

}  // namespace varnolik::cli
