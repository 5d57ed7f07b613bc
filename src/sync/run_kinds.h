// The kinds of run that make a plan, each in a file of its own, and what they share: the run
// over the months whose files changed (changed_months_run.cpp), the one over the vdir files that
// changed (changed_files_run.cpp), and the one over everything (sync_run.cpp, which chooses).
// Internal to the run.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sync/calendar_side.h"
#include "sync/carry_out.h"
#include "sync/sync_state.h"

namespace varnolik::sync::runs {

// The calendar's own UID for a slot, the attempt-th of them.
std::string slotOwnUid(const std::string& directoryId, const SlotRef& at, int attempt);

std::string directoryIdFor(const SyncOptions& options, const DataDirectory& dir);

// The UIDs a state's text names, in its links and its files' names, read straight from the text
// the first time one is asked for (a UID is looked for as the state writes it, escaped); and the
// calendar's own UID for a new slot among those it does not name, as a run over everything
// would choose it.
class StateUids {
public:
    explicit StateUids(std::string_view stateText) : text_(stateText) {}
    bool named(const std::string& uid);
    std::string ownUid(const std::string& directoryId, const SlotRef& at, int attempt);

private:
    std::string_view text_;
    std::optional<std::unordered_set<std::string_view>> named_;
};

// A run for changes in the calendar alone: only the months whose files changed are read, and
// only their part of the state is read and written; the rest of the state is copied as it was.
// False, with nothing done, when the run has to look at everything after all: a part of the
// state it needs is damaged, or the plan reaches beyond those months (a vdir file found
// rewritten in place, a series, a file another month links).
bool syncChangedMonths(const Run& run, const StateSections& sections, const std::set<Month>& months);

// The plan of a run over some months carried out, and the state written with the rest and
// those months' sections made anew, the other months' copied as they were. The deletion guard
// weighs the whole vdir and every link, and the erased occurrences are kept.
void carryOutSpliced(const Run& run, SyncPlan& plan, const Vdir& vdir, const StateSections& sections,
                     const SyncState& last, const std::set<Month>& months, const CalendarRead& calendar);

// A run for what the vdir's directory shows changed, and for the months whose files changed
// with it; false, with nothing done, when the run has to look at everything after all.
bool syncChangedFiles(const Run& run, const StateSections& sections, const std::set<Month>& changedMonths);

// A run over every month file, and over the vdir's files that changed since the last run.
void syncEverything(const Run& run, bool stateReadable);

}  // namespace varnolik::sync::runs
