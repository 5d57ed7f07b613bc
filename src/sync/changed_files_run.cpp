// The run over the vdir files that changed: the directory read once, only the files added,
// replaced or gone read, and only the months they and the changed month files are in looked at.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "sync/calendar_side.h"
#include "sync/run_kinds.h"
#include "sync/state_fields.h"
#include "sync/vdir.h"
#include "sync/vdir_listing.h"

namespace varnolik::sync::runs {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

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
    // The files are compared with every section's links, so every section has to be whole.
    if (!checksumsHold(sections)) return false;
    std::optional<VdirChanges> changes = VdirChanges::since(run.options.vdir, sections);
    if (!changes) return false;
    const std::size_t changed = changes->added.size() + changes->replaced.size() + changes->gone.size();
    // The directory is not as the last run left it, yet every name is there with the inode the
    // state has: a file removed and written anew under its name may have been given its old inode
    // back, and only its signature tells.
    if (changed == 0) return false;
    // Past a share of the vdir, reading the changed files is most of a run over everything.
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
    // A file with a series that is gone or replaced makes a run over everything (its window, its
    // erased occurrences). One with an event over several days, its later days linked as a
    // series' occurrences are, may be replaced by one with the same UID and no series.
    for (const std::string& name : changes->gone) {
        if (last->seriesFiles.count(name)) return false;
    }
    for (const std::string& name : changes->replaced) {
        if (!last->seriesFiles.count(name)) continue;
        bool days = false;
        for (const Link& link : last->links) {
            if (link.file != name || link.recurrenceId.empty()) continue;
            if (!isLaterDayId(link.recurrenceId)) return false;
            days = true;
        }
        if (!days || read.at(name).uid != uidOfFile(*last, name)) return false;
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
        auto holder = readUids.find(uidOfFile(*last, name));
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
    StateUids uids(run.oldState);
    auto ownUid = [&](const SlotRef& at, int attempt) { return uids.ownUid(directoryId, at, attempt); };
    auto isNamed = [&](const std::string& uid) { return uids.named(uid); };
    SyncPlan plan = planSync(last, *calendar.slots, vdir.files, ownUid);
    if (!keepsWithin(plan, months, vdir, *changes, isNamed)) return false;
    plan.vdirItems = static_cast<int>(changes->files);
    carryOutSpliced(run, plan, vdir, sections, *last, months, calendar);
    return true;
}
}  // namespace varnolik::sync::runs
