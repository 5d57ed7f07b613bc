// Which run to make: nothing to do, when the stamps of both sides are as the last run left
// them; over the months whose files changed, when the vdir directory is as it was; over the vdir
// files the directory shows changed and the months they are in, when it is not; in both only
// while the plan stays within those months; else over everything that changed since the last
// run. The run over everything is here, the others in files of their own.
#include "sync/sync_run.h"

#include <exception>
#include <unordered_set>

#include "files/directory_lock.h"
#include "files/journal.h"
#include "ical/uid.h"
#include "sync/calendar_side.h"
#include "sync/carry_out.h"
#include "sync/run_kinds.h"
#include "sync/state_fields.h"
#include "sync/state_file.h"

namespace varnolik::sync {

namespace fs = std::filesystem;

namespace runs {

std::string slotOwnUid(const std::string& directoryId, const SlotRef& at, int attempt) {
    std::string uid = ical::slotUid(directoryId, at);
    return attempt == 0 ? uid : uid + "-" + std::to_string(attempt + 1);
}

std::string directoryIdFor(const SyncOptions& options, const DataDirectory& dir) {
    return options.dryRun ? ical::readDirectoryId(dir).value_or("new") : ical::directoryId(dir);
}

bool StateUids::named(const std::string& uid) {
    if (!named_) {
        named_.emplace();
        forEachNamedFile(text_, [&](const NamedFile& f) {
            if (!f.uid.empty()) named_->insert(f.uid);
            if (!f.file.empty()) named_->insert(fileStem(f.file));
        });
    }
    return named_->count(escaped(uid)) > 0;
}

std::string StateUids::ownUid(const std::string& directoryId, const SlotRef& at, int attempt) {
    for (int candidate = 0, free = 0;; ++candidate) {
        std::string uid = slotOwnUid(directoryId, at, candidate);
        if (!named(uid) && free++ == attempt) return uid;
    }
}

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
        [&](const SyncState& next) -> std::optional<StatePieces> {
            // A state of before is written anew, with its checksums, even when nothing changed.
            if (last && *last == next && isCurrentState(run.oldState)) return std::nullopt;
            return syncStatePieces(next);
        },
        CalendarAsRead{last ? &*last : nullptr, calendar.read});
}

}  // namespace runs

namespace {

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
            if (runs::syncChangedMonths(run, *sections, *months)) return;
        }
    } else if (sections && sections->checksummed && sections->stamps && before &&
               sections->window == window) {
        if (std::optional<std::set<Month>> months = changedMonths(*sections->stamps, before->stamps)) {
            if (runs::syncChangedFiles(run, *sections, *months)) return;
        }
    }
    runs::syncEverything(run, saved.readable);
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
