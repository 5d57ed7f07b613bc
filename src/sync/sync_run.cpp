// Which run to make, and the two that make a plan: over the months whose files changed, when
// the vdir directory is as the last run left it and the plan stays within those months, else
// over everything that changed since the last run.
#include "sync/sync_run.h"

#include <exception>
#include <unordered_set>

#include "files/directory_lock.h"
#include "files/journal.h"
#include "ical/uid.h"
#include "sync/calendar_side.h"
#include "sync/carry_out.h"
#include "sync/state_file.h"

namespace varnolik::sync {

namespace {

namespace fs = std::filesystem;

// The calendar's own UID for a slot, the attempt-th of them.
std::string slotOwnUid(const std::string& directoryId, const SlotRef& at, int attempt) {
    std::string uid = ical::slotUid(directoryId, at);
    return attempt == 0 ? uid : uid + "-" + std::to_string(attempt + 1);
}

std::string directoryIdFor(const SyncOptions& options, const DataDirectory& dir) {
    return options.dryRun ? ical::readDirectoryId(dir).value_or("new") : ical::directoryId(dir);
}

// Every UID a state's text names, in its links and its files' names, read straight from the
// text: the calendar's own UIDs hold no byte that the state writes escaped.
std::unordered_set<std::string_view> uidsNamedIn(std::string_view text) {
    std::unordered_set<std::string_view> uids;
    auto stem = [](std::string_view name) {
        return name.ends_with(".ics") ? name.substr(0, name.size() - 4) : name;
    };
    forEachNamedFile(text, [&](const NamedFile& f) {
        if (!f.uid.empty()) uids.insert(f.uid);
        if (!f.file.empty()) uids.insert(stem(f.file));
    });
    return uids;
}

// Whether each vdir file that the plan writes, removes or copies is still the one the last run
// left: a file rewritten in place, against the vdir's rule, leaves its directory's stamp as it
// was, and is not to be written over unread.
bool writesMeetFilesAsLeft(const SyncPlan& plan, const SyncState& last, const fs::path& vdir) {
    auto asLeft = [&](const std::string& name) {
        auto was = last.files.find(name);
        std::optional<Signature> now = vdirFileSignature(vdir / name);
        return was == last.files.end() ? !now.has_value() : now && sameFile(was->second, *now);
    };
    for (const VdirWrite& write : plan.vdir) {
        if (!asLeft(write.file)) return false;
        bool newFile = write.kind == VdirWrite::Kind::Copy || write.kind == VdirWrite::Kind::Other;
        if (newFile && !asLeft(write.uid + ".ics")) return false;
    }
    return true;
}

// Whether the plan keeps within the months: it writes no month file, links nothing outside
// them, and leaves every file with a series as it was.
bool staysWithin(const SyncPlan& plan, const SyncState& last, const std::set<Month>& months) {
    std::set<std::string> seriesFiles;
    for (const Link& link : last.links) {
        if (!link.recurrenceId.empty()) seriesFiles.insert(link.file);
    }
    for (const Link& link : plan.next.links) {
        if (!months.count(monthOf(link.at.date))) return false;
    }
    for (const VdirWrite& write : plan.vdir) {
        if (seriesFiles.count(write.file)) return false;
    }
    return plan.calendar.empty();
}

// A run for changes in the calendar alone: only the months whose files changed are read, and
// only their part of the state is read and written; the rest of the state is copied as it was.
// False, with nothing done, when the run has to look at everything after all: a part of the
// state it needs is damaged, or the plan reaches beyond those months (a vdir file found
// rewritten in place, a series).
bool syncChangedMonths(const Run& run, const StateSections& sections, const std::set<Month>& months) {
    std::optional<SyncState> last = parseSections(sections, months);
    if (!last) return false;
    for (const Link& link : last->links) {
        if (!last->files.count(link.file)) return false;  // a file never seen whole
    }
    CalendarRead calendar = readCalendar(run.dir, &months);
    run.outcome.kind = RunKind::ChangedMonths;
    if (!calendar.slots) {
        run.outcome.lines.push_back(calendar.failure);
        run.outcome.status = SyncStatus::Failed;
        return true;
    }
    Vdir vdir = vdirAsLeft(*last);
    std::string directoryId = directoryIdFor(run.options, run.dir);
    // A UID for a new slot is one that no part of the state names, as in a run over everything.
    std::optional<std::unordered_set<std::string_view>> named;
    auto ownUid = [&](const SlotRef& at, int attempt) {
        if (!named) named = uidsNamedIn(run.oldState);
        for (int candidate = 0, free = 0;; ++candidate) {
            std::string uid = slotOwnUid(directoryId, at, candidate);
            if (!named->count(uid) && free++ == attempt) return uid;
        }
    };
    SyncPlan plan = planSync(last, *calendar.slots, vdir.files, ownUid);
    if (!staysWithin(plan, *last, months) || !writesMeetFilesAsLeft(plan, *last, run.options.vdir))
        return false;
    // The guard weighs the whole vdir and every link, not only these months'.
    plan.heldEvents = static_cast<int>(sections.files);
    // No series left the vdir: an erased occurrence is kept as it was.
    plan.next.erasedOccurrences.insert(last->erasedOccurrences.begin(), last->erasedOccurrences.end());
    carryOut(
        run, plan, vdir,
        [&](const SyncState& next) -> std::optional<std::string> {
            std::string text = spliceSyncState(sections, *last, next, months);
            if (text == run.oldState) return std::nullopt;
            return text;
        },
        CalendarAsRead{&*last, calendar.read});
    return true;
}

// A run over every month file, and over the vdir's files that changed since the last run.
void syncEverything(const Run& run, bool stateReadable) {
    run.outcome.kind = RunKind::Everything;
    std::optional<SyncState> last;
    if (stateReadable) {
        last = parseSyncState(run.oldState);
        if (!last)
            run.outcome.lines.push_back(std::string("varnolik-cli: ") + SYNC_STATE_FILE +
                                        " is damaged: taken as a first run, nothing deleted");
    }
    CalendarRead calendar = readCalendar(run.dir);
    if (!calendar.slots) {
        run.outcome.lines.push_back(calendar.failure);
        run.outcome.status = SyncStatus::Failed;
        return;
    }
    Vdir vdir = readVdir(run.options.vdir, last, run.window);
    std::string directoryId = directoryIdFor(run.options, run.dir);
    auto ownUid = [&](const SlotRef& at, int attempt) { return slotOwnUid(directoryId, at, attempt); };
    SyncPlan plan = planSync(last, *calendar.slots, vdir.files, ownUid);
    carryOut(
        run, plan, vdir,
        [&](const SyncState& next) -> std::optional<std::string> {
            // A state of before is written anew, with its checksums, even when nothing changed.
            if (last && *last == next && isCurrentState(run.oldState)) return std::nullopt;
            return formatSyncState(next);
        },
        CalendarAsRead{last ? &*last : nullptr, calendar.read});
}

// The run once the lock is held: nothing to do, the changed months, or everything.
void syncDirectory(const SyncOptions& options, const DataDirectory& dir, const Window& window,
                   SyncOutcome& outcome) {
    std::optional<StampsNow> before = settledStampsNow(dir, options.vdir);
    if (before) {
        if (std::optional<StateHead> left = headOfState(dir);
            left && left->window == window && left->stamps == before->stamps) {
            outcome.kind = RunKind::NothingToDo;
            outcome.lines.push_back(
                options.dryRun ? "dry run, nothing written: 0 changes to the vdir, 0 to the month files"
                               : "synced: nothing to change");
            return;
        }
    }
    FileContents saved = readWholeFile(dir, SYNC_STATE_FILE, LARGEST_COMPANION_FILE);
    const std::string_view stateText(reinterpret_cast<const char*>(saved.bytes.data()), saved.bytes.size());
    const Run run{options, dir, window, before, stateText, outcome};
    if (std::optional<StateSections> sections = saved.readable ? splitSyncState(stateText) : std::nullopt;
        sections && sections->checksummed && sections->stamps && before && sections->window == window &&
        sections->stamps->vdir == before->stamps.vdir) {
        if (std::optional<std::set<Month>> months = changedMonths(*sections->stamps, before->stamps)) {
            if (syncChangedMonths(run, *sections, *months)) return;
        }
    }
    syncEverything(run, saved.readable);
}

}  // namespace

SyncOutcome runSync(const SyncOptions& options, const DataDirectory& dir, const Date& today) {
    SyncOutcome outcome;
    auto refuse = [&](std::string line) {
        outcome.lines.push_back("varnolik-cli: " + line + "; nothing synced");
        outcome.status = SyncStatus::Failed;
        return outcome;
    };
    try {
        std::error_code failed;
        if (!fs::is_directory(dir.path, failed)) return refuse(dir.path.string() + ": no such directory");
        if (!fs::is_directory(options.vdir)) return refuse(options.vdir.string() + " is not a directory");
        // A dry run only reads, as the others that read do, so it takes no lock (and writes no
        // lock file). The calendar may run: this lock keeps out only another sync or an import,
        // which keep the state and .varnolik.uids too; each month file is written under its
        // own write lock.
        std::optional<InstanceLock> lock;
        if (!options.dryRun) lock.emplace(InstanceLock::take(dir, RunLock::Companion, SYNC_PROGRAM));
        if (lock && lock->outcome() != InstanceLock::Outcome::Held) return refuse(lock->refusal());
        // A writer killed in the middle of writing a month file in place left its journal: the
        // file is put back whole before it is read here.
        if (lock) replayJournals(dir);
        syncDirectory(options, dir, Window{addYears(today, -1), addYears(today, 2)}, outcome);
    } catch (const std::exception& failure) {
        outcome.lines.push_back(std::string("varnolik-cli: ") + failure.what());
        outcome.status = SyncStatus::Failed;
    }
    return outcome;
}

}  // namespace varnolik::sync
