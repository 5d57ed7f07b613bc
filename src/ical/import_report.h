// The words of import's report: an event by its start and summary on one line of standard
// error, what became of it, and the counts the run ends with. --dry-run's plan goes to
// standard output.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "appointments/placement.h"

namespace varnolik::ical {

struct ImportCounts {
    int imported = 0;
    int unchanged = 0;
    int changed = 0;  // imported, but with its text changed (transliterated, cut, ...)
    int notImported = 0;
};

// A summary on one line of a report; "(no summary)" for none.
std::string oneLine(std::string_view text);
// "2026-01-15 10:00", "2026-01-15 all day", "(no start)".
std::string whenOf(const std::optional<EventStart>& start);
// "08:00" .. "18:30".
std::string halfHourClock(int halfHour);

struct ImportReport {
    std::ostream& out;
    std::ostream& err;
    ImportCounts counts;
    bool partial = false;  // a file was cut off: the run ends with status 3

    // A UID, when given, is named: for an event without a start or a title to be found by.
    void notImported(const std::optional<EventStart>& start, std::string_view summary,
                     const std::string& reason, std::string_view uid = {});
};

}  // namespace varnolik::ical
