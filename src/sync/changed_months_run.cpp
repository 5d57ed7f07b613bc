// The run over the months whose files changed, while the vdir directory is as the last run left
// it: the vdir is taken as the state has it, and nothing in it is looked at but the files the
// plan would write.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "sync/calendar_side.h"
#include "sync/run_kinds.h"
#include "sync/state_fields.h"
#include "sync/vdir.h"

namespace varnolik::sync::runs {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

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
    StateUids uids(run.oldState);
    auto ownUid = [&](const SlotRef& at, int attempt) { return uids.ownUid(directoryId, at, attempt); };
    SyncPlan plan = planSync(last, *calendar.slots, vdir.files, ownUid);
    if (!staysWithin(plan, *last, months) || writesFileLinkedElsewhere(plan, *last, sections, months) ||
        !writesMeetFilesAsLeft(plan, *last, run.options.vdir))
        return false;
    carryOutSpliced(run, plan, vdir, sections, *last, months, calendar);
    return true;
}

void carryOutSpliced(const Run& run, SyncPlan& plan, const Vdir& vdir, const StateSections& sections,
                     const SyncState& last, const std::set<Month>& months, const CalendarRead& calendar) {
    // The guard weighs the whole vdir and every link, not only these months'.
    plan.heldEvents = static_cast<int>(sections.files);
    // No series left the vdir: an erased occurrence is kept as it was.
    plan.next.erasedOccurrences.insert(last.erasedOccurrences.begin(), last.erasedOccurrences.end());
    carryOut(
        run, plan, vdir,
        [&](const SyncState& next) -> std::optional<StatePieces> {
            StatePieces text = spliceSyncState(sections, last, next, months);
            if (text == run.oldState) return std::nullopt;
            return text;
        },
        CalendarAsRead{&last, calendar.read});
}
}  // namespace varnolik::sync::runs
