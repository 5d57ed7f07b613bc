// Which events an import places, month by month, and which earlier placements make way. Of two
// copies of one event (by UID) the later version wins: a copy older than the one the directory
// placed changes nothing, a newer one takes the earlier placements out first, and of copies in
// the files themselves only the latest master comes in. Pure: nothing is read or written here.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "ical/import_events.h"
#include "ical/import_uids.h"

namespace varnolik::ical {

struct MonthWork {
    // In the order they are placed: within a day the events with a half-hour of their own first,
    // then all-day events, then the rest by time.
    std::vector<const Occurrence*> occurrences;
    std::vector<std::size_t> removals;  // indexes of the stored records an updated copy replaces
};

struct ImportPlan {
    std::map<Month, MonthWork> months;
    // The latest version the files give each UID: what its records are stored with.
    std::map<std::string, EventVersion> versions;
    int unchanged = 0;  // occurrences left out because a later copy is known
};

// `from` and `to` bound the earlier placements that may be taken out. The files' versions are
// taken into the plan's (they are left empty), so that a large file's are not held twice.
ImportPlan planImport(const std::vector<ParsedFile*>& files, const std::vector<UidRecord>& stored,
                      const std::optional<Date>& from, const std::optional<Date>& to);

}  // namespace varnolik::ical
