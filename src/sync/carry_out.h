// Carrying a plan out, for both kinds of run that make one: the guard against removing too much,
// the reports, and (but for a dry run) the writes: the vdir first, then the month files, then
// .varnolik.uids, and the state last. A run cut off anywhere leaves files that the next run
// recognises, so it converges instead of doubling or dropping anything.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "appointments/agenda.h"
#include "sync/stamps.h"
#include "sync/sync_plan.h"
#include "sync/sync_run.h"
#include "sync/vdir.h"

namespace varnolik::sync {

// What a run carrying a plan out needs besides.
struct Run {
    const SyncOptions& options;
    const DataDirectory& dir;
    const Window& window;
    // Both sides' stamps before anything was read, once settled.
    const std::optional<StampsNow>& before;
    std::string_view oldState;  // the state file as it was
    SyncOutcome& outcome;
};

// The state file's new text once the plan's state is complete; nothing when it is as it was.
using StateText = std::function<std::optional<StatePieces>(const SyncState& next)>;

// What the plan was made from: the last run's state (nothing for a first run, or one whose state
// is damaged) and the month files as they were read.
struct CalendarAsRead {
    const SyncState* last = nullptr;
    const std::map<Month, MonthFingerprint>& months;
};

void carryOut(const Run& run, SyncPlan& plan, const Vdir& vdir, const StateText& stateText,
              const CalendarAsRead& read);

}  // namespace varnolik::sync
