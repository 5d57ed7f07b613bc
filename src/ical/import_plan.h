// Which events an import places, month by month, and which earlier placements make way. Of two
// copies of one event (by UID) the later version wins: a copy older than the one the directory
// placed changes nothing, a newer one takes the earlier placements out first, and of copies in
// the files themselves only the latest master comes in. Nothing is read or written here but the
// spool of the files' occurrences.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "ical/import_events.h"
#include "ical/import_spool.h"
#include "ical/import_uids.h"
#include "ical/import_versions.h"

namespace varnolik::ical {

struct MonthWork {
    // In the order they are placed: within a day the events with a half-hour of their own first,
    // then all-day events, then the rest by time.
    std::vector<const Occurrence*> occurrences;
    std::vector<std::size_t> removals;  // indexes of the stored records an updated copy replaces
};

class ImportPlan {
public:
    // `versions`: the latest the files give each UID, what its records are stored with. `from`
    // and `to` bound the earlier placements that may be taken out.
    ImportPlan(OccurrenceSpool& spool, const VersionTable& versions, const std::vector<UidRecord>& stored,
               const std::optional<Date>& from, const std::optional<Date>& to);

    // Each month with work, in date order, read from the spool as it comes; `each` returns
    // false to stop. False when the spool could not be read (its failure() says why).
    bool forEachMonth(const std::function<bool(Month, const MonthWork&)>& each);
    // Occurrences left out because a later copy is known: all of them once forEachMonth has
    // gone through every month.
    int unchanged() const { return unchanged_; }
    const VersionTable& versions() const { return versions_; }
    const std::string& failure() const { return spool_.failure(); }

private:
    bool wanted(const Occurrence& o) const;

    OccurrenceSpool& spool_;
    const VersionTable& versions_;
    VersionTable known_;  // the latest version the directory placed of each UID
    std::map<Month, std::vector<std::size_t>> removals_;
    int unchanged_ = 0;
};

}  // namespace varnolik::ical
