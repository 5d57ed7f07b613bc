// Which months of a data directory have files, by the names the calendar itself opens for a
// month (Jan88apt.dat, Jan2026apt.dat, in any case): a stray Jan1988apt.dat is no month at all.
#pragma once

#include <vector>

#include "files/data_directory.h"

namespace varnolik::ical {

struct YearMonth {
    int year = 0;
    int month = 0;
    friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
};

// The month a file name is the calendar's name for, if any.
std::optional<YearMonth> monthOfFileName(std::string_view name);

// Every month with a file in the directory, in date order, each once. Throws when the directory
// cannot be read.
std::vector<YearMonth> monthsWithFiles(const DataDirectory& dir);

}  // namespace varnolik::ical
