// Dates on the command line: YYYY-MM-DD within the years the calendar shows, read by the
// calendar's own reader, and today's date as the calendar takes it.
#pragma once

#include <CLI/CLI.hpp>

#include "calendar/date.h"

namespace varnolik::cli {

Date today();

// For CLI11: a usage error unless the value is a date the calendar has.
CLI::Validator dateValidator();

}  // namespace varnolik::cli
