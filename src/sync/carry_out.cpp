// The stamps a run keeps are taken once its own writes have settled, and only when what it did
// not write itself is as its start found it: no change another program made while the run went
// on is taken for one it saw.
#include "sync/carry_out.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "appointments/month_file.h"
#include "ical/vdir_conflict.h"
#include "ical/vdir_event.h"
#include "sync/calendar_side.h"
#include "sync/deletion_guard.h"
#include "sync/vdir_watch.h"
#include "sync/vdir_writes.h"
#include "text/record_text.h"

namespace varnolik::sync {

std::span<const std::uint8_t> bytesOf(const std::string& cp437) {
    return std::span(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size());
}

std::string utf8(const std::string& cp437) { return shownTextUtf8(bytesOf(cp437)); }

std::string when(const SlotRef& at) {
    return at.halfHour == 0 ? isoDate(at.date)
                            : isoDate(at.date) + " " + clockText24(halfHourStart(at.halfHour));
}

namespace {

namespace fs = std::filesystem;

std::string reportLine(const Report& report) {
    std::string line = report.at.date.year ? when(report.at) + " " : "";
    if (!report.text.empty()) line += utf8(report.text) + ": ";
    line += report.what;
    if (!report.whole.empty()) line += " (the whole text: " + report.whole + ")";
    return line;
}

// The vdir's stamp is checked by the caller when the run wrote to the vdir. A month file the run
// wrote is to be as that write left it: the calendar's save that waited for the run's lock lands
// just after the write, and its change is not the run's.
std::optional<Stamps> stampsToKeep(const Run& run, const SyncPlan& plan,
                                   const std::vector<SavedMonth>& saved) {
    if (!run.before || !run.before->settled || plan.lookAgain) return std::nullopt;
    std::optional<StampsNow> now = settledStampsNow(run.dir, run.options.vdir);
    if (!now || !now->settled) return std::nullopt;
    if (plan.vdir.empty() && now->stamps.vdir != run.before->stamps.vdir) return std::nullopt;
    std::set<Month> written;
    for (const CalendarWrite& write : plan.calendar) written.insert(monthOf(write.at.date));
    const std::map<std::string, std::string>& was = run.before->stamps.months;
    std::set<std::string> names;
    for (const auto& [name, stamp] : was) names.insert(name);
    for (const auto& [name, stamp] : now->stamps.months) names.insert(name);
    std::map<Month, std::optional<std::string>> asWritten;
    for (const SavedMonth& month : saved) asWritten[month.month] = month.stamp;
    for (const std::string& name : names) {
        std::optional<Month> month = monthOfFileName(name);
        auto a = was.find(name);
        auto b = now->stamps.months.find(name);
        if (month && written.count(*month)) {
            auto mine = asWritten.find(*month);
            std::optional<std::string> stamp;
            if (b != now->stamps.months.end()) stamp = b->second;
            if (mine == asWritten.end() || mine->second != stamp) return std::nullopt;
            continue;
        }
        if (a == was.end() || b == now->stamps.months.end() || a->second != b->second) return std::nullopt;
    }
    return now->stamps;
}

// What a run stopped by a failed write did before it; the next run does the rest.
std::string doneBefore(const std::vector<SavedMonth>& months, const VdirWritten& vdir) {
    std::string done;
    for (const SavedMonth& saved : months) done += (done.empty() ? "" : ", ") + monthFileName(saved.month);
    if (vdir.made > 0)
        done += (done.empty() ? "" : " and ") + std::to_string(vdir.made) + " changes to the vdir";
    return done.empty() ? "varnolik-cli: nothing was written before the error; the next sync tries again"
                        : "varnolik-cli: written before the error: " + done + "; the next sync does the rest";
}

// Months whose files another program wrote while the run went on (the calendar, most likely)
// are left as they are, with their links and the vdir files linked there as the last run left
// them, so the next run finds both sides' changes again and merges them. The plan drops what it
// would write for them on either side: the months, and the files with a link in one of them,
// taken to a fixed point (a file linked in two months takes the other month too, and a file
// whose other text is copied into one of them is left with it).
void leaveForNextRun(SyncPlan& plan, const SyncState* last, const Vdir& vdir, std::set<Month> months,
                     std::vector<std::string>& lines) {
    for (const Month& month : months)
        lines.push_back("varnolik-cli: " + monthFileName(month) +
                        " changed while the sync ran: left as it is for the next sync");
    auto inMonths = [&](const SlotRef& at) { return months.count(monthOf(at.date)) > 0; };
    std::set<std::string> files;
    for (bool grew = true; grew;) {
        grew = false;
        auto see = [&](const std::string& file, const SlotRef& at) {
            if (inMonths(at) && files.insert(file).second) grew = true;
            if (files.count(file) && months.insert(monthOf(at.date)).second) grew = true;
        };
        for (const Link& link : plan.next.links) see(link.file, link.at);
        if (last) {
            for (const Link& link : last->links) see(link.file, link.at);
        }
        for (const VdirWrite& write : plan.vdir) {
            if (write.kind == VdirWrite::Kind::Own) see(write.file, write.at);
        }
        // A file keeps the other texts whose copies are left: it is not settled either.
        for (const VdirFile& file : vdir.files) {
            for (const OtherText& other : file.others) {
                if (files.count(other.uid + ".ics") && files.insert(file.name).second) grew = true;
            }
        }
    }
    auto left = [&](const Link& link) { return files.count(link.file) > 0 || inMonths(link.at); };
    std::erase_if(plan.calendar, [&](const CalendarWrite& write) { return inMonths(write.at); });
    std::erase_if(plan.vdir, [&](const VdirWrite& write) { return files.count(write.file) > 0; });
    std::erase_if(plan.reports,
                  [&](const Report& report) { return report.at.date.year && inMonths(report.at); });
    std::erase_if(plan.next.links, left);
    if (last) {
        for (const Link& link : last->links) {
            if (left(link)) plan.next.links.push_back(link);
        }
    }
    for (const std::string& file : files) {
        asLastRun(plan.next.files, last ? &last->files : nullptr, file);
        asLastRun(plan.next.otherUids, last ? &last->otherUids : nullptr, file);
        if (last && last->seriesFiles.count(file)) {
            plan.next.seriesFiles.insert(file);
        } else {
            plan.next.seriesFiles.erase(file);
        }
    }
    plan.partial = true;
}

// A watch over the vdir from before the run's first write there, once the vdir is known to hold
// just the files the last run's state names: its stamp is the one that run kept, as the run's
// start found it, and as it is now that the watch is set. Nothing where that is not known, or a
// watch cannot see every change.
std::optional<VdirWatch> watchFromAsLeft(const Run& run, const SyncState* last) {
    if (!run.before || !run.before->settled || !last || !last->stamps ||
        last->stamps->vdir != run.before->stamps.vdir)
        return std::nullopt;
    std::optional<VdirWatch> watch(std::in_place, run.options.vdir);
    if (!watch->watching() || stampNow(run.options.vdir) != run.before->stamps.vdir) return std::nullopt;
    return watch;
}

// Whether every name the watch saw change is one the run wrote or removed, and is now as the
// next state has it: then no other program added, removed or replaced a file since the watch
// began, and the vdir holds just the files the next state names.
bool onlyOwnChanges(VdirWatch& watch, const VdirWritten& written, const SyncState& next,
                    const fs::path& vdir) {
    std::optional<std::set<std::string>> changed = watch.namesChanged();
    if (!changed) return false;
    for (const std::string& name : *changed) {
        if (!written.names.count(name)) return false;
        auto kept = next.files.find(name);
        std::optional<Signature> now = vdirFileSignature(vdir / name);
        if (now.has_value() != (kept != next.files.end()) || (now && !sameFile(kept->second, *now)))
            return false;
    }
    return true;
}

std::string counts(std::size_t vdir, std::size_t months) {
    return std::to_string(vdir) + " changes to the vdir, " + std::to_string(months) + " to the month files";
}

}  // namespace

void carryOut(const Run& run, SyncPlan& plan, const Vdir& vdir, const StateText& stateText,
              const CalendarAsRead& read) {
    std::vector<std::string>& lines = run.outcome.lines;
    if (!run.options.force) {
        // A month file is looked for only when the plan would remove something.
        bool monthFilesLeft = plan.removals == 0 || !monthsWithFiles(run.dir).months.empty();
        if (std::optional<std::string> refusal = guardRefusal(plan, monthFilesLeft)) {
            lines.push_back(*refusal);
            run.outcome.status = SyncStatus::Failed;
            return;
        }
    }
    const MonthWriting writing{SYNC_PROGRAM, run.options.lockWait};
    // The months' write locks stay held from this look until the months are written: a month
    // left for the next run takes with it the months its links reach, and none of those is
    // written yet when it is found.
    MonthLocks held;
    if (!run.options.dryRun && !plan.calendar.empty()) {
        std::set<Month> months;
        for (const CalendarWrite& write : plan.calendar) months.insert(monthOf(write.at.date));
        std::set<Month> changed = monthsChangedSince(run.dir, months, read.months, writing, held);
        if (!changed.empty()) leaveForNextRun(plan, read.last, vdir, std::move(changed), lines);
    }
    if (run.options.dryRun) {
        for (const Report& report : plan.reports) lines.push_back("would: " + reportLine(report));
        run.outcome.status = plan.partial ? SyncStatus::Partial : SyncStatus::Done;
        lines.push_back("dry run, nothing written: " + counts(plan.vdir.size(), plan.calendar.size()));
        return;
    }
    // The month files first: a conflict's other text is on the disk there before the vdir file
    // that held it gets the calendar's, so a run killed between the two loses neither.
    // A month written meanwhile all the same (where the locks guard nothing) is left too.
    // What was done is said once it is done: a write that fails stops the run, which says what
    // it wrote before it.
    std::vector<SavedMonth> monthsSaved;
    VdirWritten written;
    std::vector<std::string> said;
    std::optional<VdirWatch> watch;
    try {
        if (std::set<Month> changed =
                applyToMonths(run.dir, plan.calendar, read.months, writing, held, monthsSaved);
            !changed.empty())
            leaveForNextRun(plan, read.last, vdir, std::move(changed), said);
        held.clear();
        if (!plan.vdir.empty()) watch = watchFromAsLeft(run, read.last);
        writeVdir(run.options.vdir, vdir, read.last, plan, said, written);
        if (!plan.calendar.empty()) keepUidStoreTrue(run.dir, plan, vdir);
    } catch (const std::exception& failure) {
        lines.insert(lines.end(), said.begin(), said.end());
        lines.push_back(std::string("varnolik-cli: ") + failure.what());
        lines.push_back(doneBefore(monthsSaved, written));
        run.outcome.status = SyncStatus::Failed;
        return;
    }
    for (const Report& report : plan.reports) lines.push_back(reportLine(report));
    lines.insert(lines.end(), said.begin(), said.end());
    run.outcome.status = plan.partial ? SyncStatus::Partial : SyncStatus::Done;
    plan.next.window = run.window;
    // A file left for the next run changed the vdir's stamp: the next run has to look.
    if (!written.left) plan.next.stamps = stampsToKeep(run, plan, monthsSaved);
    if (written.left && run.outcome.status == SyncStatus::Done) run.outcome.status = SyncStatus::Partial;
    std::optional<StatePieces> state = stateText(plan.next);
    // The run's own writes changed the vdir's stamp: its stamp is kept only if the vdir holds just
    // the files the state names. The watch tells it from the names that changed; without one, or
    // when another program's change is among them, the vdir is listed, and the stamp is still to
    // be the same after that look.
    if (plan.next.stamps && !plan.vdir.empty() &&
        !(watch && onlyOwnChanges(*watch, written, plan.next, run.options.vdir))) {
        const std::string joined = state ? state->joined() : std::string();
        std::optional<StampsNow> after;
        if (!vdirHoldsJust(run.options.vdir, state ? std::string_view(joined) : run.oldState) ||
            !(after = stampsNow(run.dir, run.options.vdir)) || after->stamps.vdir != plan.next.stamps->vdir) {
            plan.next.stamps.reset();
            state = stateText(plan.next);
        }
    }
    if (state) {
        std::vector<std::span<const std::uint8_t>> bytes;
        for (std::string_view piece : state->pieces())
            bytes.emplace_back(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        WriteResult saved = writeDataFile(run.dir, SYNC_STATE_FILE, bytes, LARGEST_COMPANION_FILE);
        if (!saved.ok) {
            lines.push_back(std::string("varnolik-cli: Cannot save ") + SYNC_STATE_FILE + ": " +
                            saved.reason);
            run.outcome.status = SyncStatus::Failed;
            return;
        }
    }
    lines.push_back(written.made == 0 && plan.calendar.empty()
                        ? "synced: nothing to change"
                        : "synced: " + counts(written.made, plan.calendar.size()));
}

}  // namespace varnolik::sync
