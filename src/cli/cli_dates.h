// Dates on the command line: YYYY-MM-DD within the years the calendar shows, read by the
// calendar's own reader, or a word for a day near today; and today's date as the calendar takes
// it.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string_view>

#include "calendar/date.h"

namespace varnolik::cli {

Date today();

// A date the calendar has, as YYYY-MM-DD or a word: today, tomorrow, yesterday, +3d, -1w, or a
// weekday's name or its first three letters or more (today on that weekday, else its next date).
std::optional<Date> readDate(std::string_view text, const Date& today);

// For CLI11, as a transform: the value read by readDate and given on as YYYY-MM-DD, or a usage
// error.
CLI::Validator dateValidator();

}  // namespace varnolik::cli
