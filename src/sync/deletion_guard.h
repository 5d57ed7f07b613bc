// The deletion guard: a plan that would take most of one side's events away, or a side that has
// no file left at all, waits for --force, since it is far likelier a vanished directory than
// the user's own work.
#pragma once

#include <optional>
#include <string>

#include "sync/sync_plan.h"

namespace varnolik::sync {

// Why carrying the plan out needs --force, as a line for standard error; nothing when it does
// not. It is for a side that vanished, not for ordinary work: a side with no file left at all
// (no month file, an empty vdir) while the last run found events on it, or one that held at
// least ten events and would lose more than half of them. `monthFilesLeft`: the data directory
// has a month file.
std::optional<std::string> guardRefusal(const SyncPlan& plan, bool monthFilesLeft);

}  // namespace varnolik::sync
