// The calendar side of a sync: the slots of the month files, read through the agenda reader,
// the plan's writes to them through the month file's own loader and saver, and
// ".varnolik.uids" kept true to what the slots now hold, so that import recognises the events
// sync put in.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/data_directory.h"
#include "sync/sync_plan.h"
#include "sync/vdir.h"

namespace varnolik::sync {

struct CalendarRead {
    std::optional<CalendarSlots> slots;  // nothing: the run stops
    std::string failure;                 // why, as a line for standard error
};

// Every slot in use with text, in every month file (or only in `only`'s). A month file that
// cannot be read stops the run: its slots would look erased, and their events would be removed
// from the vdir.
CalendarRead readCalendar(const DataDirectory& dir, const std::set<Month>* only = nullptr);

// The plan's writes to the month files, month by month; throws when a month cannot be saved.
void applyToMonths(const DataDirectory& dir, const std::vector<CalendarWrite>& writes);

// What a slot no longer holds is forgotten in .varnolik.uids, and each event the vdir put into a
// slot is remembered there. Throws when the file cannot be read or written.
void keepUidStoreTrue(const DataDirectory& dir, const SyncPlan& plan, const Vdir& vdir);

}  // namespace varnolik::sync
