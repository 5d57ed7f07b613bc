// The calendar side of a sync: the slots of the month files, read through the agenda reader,
// the plan's writes to them through the month file's own loader and saver, and
// ".varnolik.uids" kept true to what the slots now hold, so that import recognises the events
// sync put in.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/agenda.h"
#include "files/data_directory.h"
#include "files/write_lock.h"
#include "sync/sync_plan.h"
#include "sync/vdir.h"

namespace varnolik::sync {

struct CalendarRead {
    std::optional<CalendarSlots> slots;  // nothing: the run stops
    std::string failure;                 // why, as a line for standard error
    // Each month file read, as it was; a month not here had no file.
    std::map<Month, MonthFingerprint> read;
};

// How the run's writes of month files meet the calendar's: the program named to a writer that
// waits, and how long a lock another holds is waited for.
struct MonthWriting {
    std::string_view program;
    std::chrono::milliseconds lockWait;
};

// Every slot in use with text, in every month file (or only in `only`'s). A month file that
// cannot be read stops the run: its slots would look erased, and their events would be removed
// from the vdir.
CalendarRead readCalendar(const DataDirectory& dir, const std::set<Month>* only = nullptr);

// The write locks a run holds, by month.
using MonthLocks = std::map<Month, FileWriteLock>;

// The most months whose write locks a run holds from its look until they are written.
inline constexpr std::size_t MONTHS_HELD_AT_ONCE = 64;

// The months among `months` whose files changed since the run read them (another program wrote
// them meanwhile, the calendar most likely), each looked at under its write lock, which `held`
// keeps for the first MONTHS_HELD_AT_ONCE: another program's write of one of them after this
// look waits for the run's own, so the months to leave for the next run are all known before the
// first is written. Throws when a lock is held by another for the whole wait.
std::set<Month> monthsChangedSince(const DataDirectory& dir, const std::set<Month>& months,
                                   const std::map<Month, MonthFingerprint>& read, const MonthWriting& writing,
                                   MonthLocks& held);

// A month file the run wrote, and its stamp just after the write (nothing where the write left no
// file): a later stamp that differs is another program's write.
struct SavedMonth {
    Month month;
    std::optional<std::string> stamp;
};

// The plan's writes to the month files, month by month, each read, changed and written under its
// write lock (the one `held` keeps for it, else taken here). A month whose file changed since the
// run read it all the same (where locks guard nothing) is not written: it is returned. Throws
// when a month cannot be saved, or its lock is held by another for the whole wait; each month
// saved before is in `saved`.
std::set<Month> applyToMonths(const DataDirectory& dir, const std::vector<CalendarWrite>& writes,
                              const std::map<Month, MonthFingerprint>& read, const MonthWriting& writing,
                              MonthLocks& held, std::vector<SavedMonth>& saved);

// What a slot no longer holds is forgotten in .varnolik.uids, and each event the vdir put into a
// slot is remembered there. Throws when the file cannot be read or written.
void keepUidStoreTrue(const DataDirectory& dir, const SyncPlan& plan, const Vdir& vdir);

}  // namespace varnolik::sync
