// Which run to make, and the three that make a plan: over the months whose files changed, when
// the vdir directory is as the last run left it; over the vdir files the directory shows changed
// and the months they are in, when it is not; in both only while the plan stays within those
// months; else over everything that changed since the last run.
#include "sync/sync_run.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <unordered_set>

#include "files/directory_lock.h"
#include "files/journal.h"
#include "ical/uid.h"
#include "sync/calendar_side.h"
#include "sync/carry_out.h"
#include "sync/state_fields.h"
#include "sync/state_file.h"
#include "sync/vdir_listing.h"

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

// Whether a month other than `months` links a file the plan writes: its section keeps the file's
// signature, which the write makes another (an event over several days is linked in each month
// it reaches). A signature's text is its file's alone, so it is looked for as it is written.
bool writesFileLinkedElsewhere(const SyncPlan& plan, const SyncState& last, const StateSections& sections,
                               const std::set<Month>& months) {
    std::set<std::string> signatures;  // as a link's last field
    for (const VdirWrite& write : plan.vdir) {
        auto file = last.files.find(write.file);
        if (file == last.files.end()) continue;
        std::string field = "\t";
        field += signatureText(file->second);
        field += '\n';
        signatures.insert(std::move(field));
    }
    for (const std::string& signature : signatures) {
        std::boyer_moore_horspool_searcher searcher(signature.begin(), signature.end());
        for (const auto& [month, section] : sections.months) {
            if (!months.count(month) &&
                std::search(section.begin(), section.end(), searcher) != section.end())
                return true;
        }
    }
    return false;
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
    if (!staysWithin(plan, *last, months) || writesFileLinkedElsewhere(plan, *last, sections, months) ||
        !writesMeetFilesAsLeft(plan, *last, run.options.vdir))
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

// Whether the plan of a run over some months keeps within them: it links nothing and writes no
// slot outside them, and each vdir file it writes is linked in none of the others (their
// sections keep the file's signature as it was). A new file's UID is one no part of the state
// names: the run over everything would have found it in use.
bool keepsWithin(const SyncPlan& plan, const std::set<Month>& months, const Vdir& vdir,
                 const VdirChanges& changes, const std::function<bool(const std::string&)>& named) {
    for (const Link& link : plan.next.links) {
        if (!months.count(monthOf(link.at.date))) return false;
    }
    for (const CalendarWrite& write : plan.calendar) {
        if (!months.count(monthOf(write.at.date))) return false;
    }
    std::map<std::string_view, std::uint64_t> inodes;
    for (const VdirFile& file : vdir.files) inodes[file.name] = file.signature.inode;
    for (const VdirWrite& write : plan.vdir) {
        auto inode = inodes.find(write.file);
        if (inode != inodes.end()) {
            for (const Month& month : changes.monthsLinking(write.file, inode->second)) {
                if (!months.count(month)) return false;
            }
        }
        bool newFile = write.kind == VdirWrite::Kind::Copy || write.kind == VdirWrite::Kind::Other ||
                       (write.kind == VdirWrite::Kind::Own && inode == inodes.end());
        if (newFile && named(write.uid)) return false;
    }
    return true;
}

// A run for what the vdir's directory shows changed (files added, replaced or removed, as a
// syncer writes them), and for the months whose files changed with it: only the files listed
// anew are read, only the months their events were in and are in now are looked at (and each
// file linked there is looked at once more, for a change written in place), and only those
// months' part of the state is read and written. False, with nothing done, when the run has to
// look at everything after all: a series among the files read or gone (its window), a part of
// the state damaged, a file's UID another file holds, or a plan reaching beyond those months.
//
// A file the directory lists under its old inode and that is linked in none of those months is
// not looked at: one rewritten in place, against the vdir's rule, is read by the next run over
// everything (the first of each day, when the window moves on), and until then nothing writes
// over it, as every file a plan writes is one it looked at.
bool syncChangedFiles(const Run& run, const StateSections& sections, const std::set<Month>& changedMonths) {
    std::optional<VdirChanges> changes = VdirChanges::since(run.options.vdir, sections);
    if (!changes) return false;
    // Past a share of the vdir, reading the changed files is most of a run over everything.
    const std::size_t changed = changes->added.size() + changes->replaced.size() + changes->gone.size();
    if (changed > std::max<std::size_t>(64, sections.files / 8)) return false;
    const fs::path& path = run.options.vdir;
    std::set<Month> months = changedMonths;
    months.insert(changes->linkedMonths.begin(), changes->linkedMonths.end());
    Vdir vdir;
    std::map<std::string, VdirFile> read;
    auto readFile = [&](const std::string& name, const Signature& signature) {
        VdirFile item = readVdirItem(path, name, signature, run.window, vdir);
        if (item.series) return false;
        for (const VdirEvent& event : item.events) months.insert(monthOf(event.start.date));
        for (const OtherText& other : item.others) months.insert(monthOf(other.event.start.date));
        read.emplace(name, std::move(item));
        return true;
    };
    for (const std::set<std::string>* names : {&changes->added, &changes->replaced}) {
        for (const std::string& name : *names) {
            std::optional<Signature> signature = vdirFileSignature(path / name);
            if (!signature || !readFile(name, *signature)) return false;
        }
    }
    std::optional<SyncState> last = parseSections(sections, months);
    if (!last) return false;
    for (const Link& link : last->links) {
        if (!last->files.count(link.file)) return false;  // a file never seen whole
    }
    for (const std::set<std::string>* names : {&changes->gone, &changes->replaced}) {
        for (const std::string& name : *names) {
            if (last->seriesFiles.count(name)) return false;
        }
    }
    // The other files of those months, and those linked nowhere, each as it is now.
    const std::set<Month> chosen = months;
    for (const auto& [name, signature] : last->files) {
        if (changes->gone.count(name) || read.count(name)) continue;
        std::optional<Signature> now = vdirFileSignature(path / name);
        if (!now) return false;  // gone since the directory was read
        if (sameFile(signature, *now)) {
            vdir.files.push_back(vdirFileAsLeft(name, *now, *last));
            continue;
        }
        if (last->seriesFiles.count(name) || !readFile(name, *now)) return false;
        for (const Month& month : changes->monthsLinking(name, signature.inode)) {
            if (!chosen.count(month)) return false;
        }
    }
    if (months != chosen) return false;  // a file rewritten in place moved its event further
    // Of two files with one UID the run over everything chooses the one that stands for the event.
    std::map<std::string, std::string> readUids;  // UID -> the file read that holds it
    for (const auto& [name, item] : read) {
        if (!readUids.emplace(item.uid, name).second) return false;
    }
    for (const auto& [uid, name] : readUids) {
        if (changes->linkedElsewhere(uid, name)) return false;
    }
    // The files linked nowhere name their UIDs only in the rest, which is read whole.
    for (const auto& [name, signature] : last->files) {
        auto uid = last->otherUids.find(name);
        auto holder =
            readUids.find(uid != last->otherUids.end() ? uid->second : fs::path(name).stem().string());
        if (holder != readUids.end() && holder->second != name && !changes->gone.count(name)) return false;
    }
    for (auto& [name, item] : read) vdir.files.push_back(std::move(item));
    std::sort(vdir.files.begin(), vdir.files.end(),
              [](const VdirFile& a, const VdirFile& b) { return a.name < b.name; });

    CalendarRead calendar = readCalendar(run.dir, &months);
    run.outcome.kind = RunKind::ChangedFiles;
    if (!calendar.slots) {
        run.outcome.lines.push_back(calendar.failure);
        run.outcome.status = SyncStatus::Failed;
        return true;
    }
    std::string directoryId = directoryIdFor(run.options, run.dir);
    // A UID for a new slot is one that no part of the state names, as in a run over everything.
    std::optional<std::unordered_set<std::string_view>> named;
    auto isNamed = [&](const std::string& uid) {
        if (!named) named = uidsNamedIn(run.oldState);
        return named->count(escaped(uid)) > 0;
    };
    auto ownUid = [&](const SlotRef& at, int attempt) {
        for (int candidate = 0, free = 0;; ++candidate) {
            std::string uid = slotOwnUid(directoryId, at, candidate);
            if (!isNamed(uid) && free++ == attempt) return uid;
        }
    };
    SyncPlan plan = planSync(last, *calendar.slots, vdir.files, ownUid);
    if (!keepsWithin(plan, months, vdir, *changes, isNamed)) return false;
    // The guard weighs the whole vdir and every link, not only these months'.
    plan.heldEvents = static_cast<int>(sections.files);
    plan.vdirItems = static_cast<int>(changes->files);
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
    } else if (sections && sections->checksummed && sections->stamps && before &&
               sections->window == window) {
        if (std::optional<std::set<Month>> months = changedMonths(*sections->stamps, before->stamps)) {
            if (syncChangedFiles(run, *sections, *months)) return;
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
