// Dates on the command line (YYYY-MM-DD, within the years the calendar shows) and stepping
// through them a day at a time.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "calendar/date.h"

namespace varnolik::cli {

// A day of the calendar; read with parseIsoDate, written with isoDate.
using Date = varnolik::Date;

inline constexpr Date FIRST_DATE{1, 1, 1};
inline constexpr Date LAST_DATE{9999, 12, 31};

// The next date; LAST_DATE stays itself.
Date nextDate(const Date& date);
Date today();

// For CLI11: a usage error unless the value is a date the calendar has.
CLI::Validator dateValidator();

}  // namespace varnolik::cli
