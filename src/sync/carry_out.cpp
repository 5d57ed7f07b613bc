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
#include "text/record_text.h"

namespace varnolik::sync {

namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(const std::string& cp437) {
    return std::span(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size());
}

std::string utf8(const std::string& cp437) { return shownTextUtf8(bytesOf(cp437)); }

std::string when(const SlotRef& at) {
    return at.halfHour == 0 ? isoDate(at.date)
                            : isoDate(at.date) + " " + clockText24(halfHourStart(at.halfHour));
}

std::string reportLine(const Report& report) {
    std::string line = report.at.date.year ? when(report.at) + " " : "";
    if (!report.text.empty()) line += utf8(report.text) + ": ";
    line += report.what;
    if (!report.whole.empty()) line += " (the whole text: " + report.whole + ")";
    return line;
}

// The vdir's stamp is checked by the caller when the run wrote to the vdir.
std::optional<Stamps> stampsToKeep(const Run& run, const SyncPlan& plan) {
    if (!run.before || !run.before->settled) return std::nullopt;
    std::optional<StampsNow> now = settledStampsNow(run.dir, run.options.vdir);
    if (!now || !now->settled) return std::nullopt;
    if (plan.vdir.empty() && now->stamps.vdir != run.before->stamps.vdir) return std::nullopt;
    std::set<Month> written;
    for (const CalendarWrite& write : plan.calendar) written.insert(monthOf(write.at.date));
    const std::map<std::string, std::string>& was = run.before->stamps.months;
    std::set<std::string> names;
    for (const auto& [name, stamp] : was) names.insert(name);
    for (const auto& [name, stamp] : now->stamps.months) names.insert(name);
    for (const std::string& name : names) {
        std::optional<Month> month = monthOfFileName(name);
        if (month && written.count(*month)) continue;
        auto a = was.find(name);
        auto b = now->stamps.months.find(name);
        if (a == was.end() || b == now->stamps.months.end() || a->second != b->second) return std::nullopt;
    }
    return now->stamps;
}

// The copy of the other text that the file keeps under the UID.
std::string otherVersionFile(const std::string& bytes, const std::string& uid) {
    for (ical::OtherVersion& version : ical::otherVersions(bytes)) {
        if (version.uid == uid) return std::move(version.file);
    }
    throw std::runtime_error("the other text " + uid + " is no longer there");
}

// The plan's writes to the vdir, each written file's signature kept in the next state; a line
// for each file whose second hard link keeps the old event.
void writeVdir(const fs::path& vdirPath, SyncPlan& plan, std::vector<std::string>& lines) {
    // A copy keeps the vdir's version as it was read: it is taken before the same file gets the
    // calendar's text, loses its other texts or is removed.
    std::map<std::string, std::string> copied;
    for (const VdirWrite& write : plan.vdir) {
        if (write.kind == VdirWrite::Kind::Copy) copied[write.uid] = readVdirFile(vdirPath / write.file);
        if (write.kind == VdirWrite::Kind::Other)
            copied[write.uid] = otherVersionFile(readVdirFile(vdirPath / write.file), write.uid);
    }
    // The copies first, for the same reason: each is on the disk before its file is replaced.
    std::stable_partition(plan.vdir.begin(), plan.vdir.end(), [](const VdirWrite& write) {
        return write.kind == VdirWrite::Kind::Copy || write.kind == VdirWrite::Kind::Other;
    });
    for (const VdirWrite& write : plan.vdir) {
        fs::path target = vdirPath / write.file;
        std::string text;
        switch (write.kind) {
            case VdirWrite::Kind::Own:
                text = ical::slotEventFile(write.at, write.uid, shownText(bytesOf(write.text)));
                break;
            case VdirWrite::Kind::Summary:
                text = ical::withSummary(readVdirFile(target), write.uid, utf8(write.text));
                break;
            case VdirWrite::Kind::Copy:
                target = vdirPath / (write.uid + ".ics");
                // The other texts stay with the original, whose UID their copies come from.
                text = ical::withoutOtherVersions(ical::withUid(copied.at(write.uid), write.uid));
                break;
            case VdirWrite::Kind::Other:
                target = vdirPath / (write.uid + ".ics");
                text = copied.at(write.uid);
                break;
            case VdirWrite::Kind::Settle:
                text = ical::withoutOtherVersions(readVdirFile(target));
                break;
            case VdirWrite::Kind::Remove:
                fs::remove(target);
                continue;
        }
        if (std::string broken = writeVdirFile(target, text); !broken.empty())
            lines.push_back("varnolik-cli: " + broken);
        if (std::optional<Signature> signature = vdirFileSignature(target))
            plan.next.files[target.filename().string()] = *signature;
    }
}

std::string counts(const SyncPlan& plan) {
    return std::to_string(plan.vdir.size()) + " changes to the vdir, " +
           std::to_string(plan.calendar.size()) + " to the month files";
}

}  // namespace

void carryOut(const Run& run, SyncPlan& plan, const Vdir& vdir, const StateText& stateText) {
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
    for (const Report& report : plan.reports)
        lines.push_back((run.options.dryRun ? "would: " : "") + reportLine(report));
    run.outcome.status = plan.partial ? SyncStatus::Partial : SyncStatus::Done;
    if (run.options.dryRun) {
        lines.push_back("dry run, nothing written: " + counts(plan));
        return;
    }
    // The month files first: a conflict's other text is on the disk there before the vdir file
    // that held it gets the calendar's, so a run killed between the two loses neither.
    applyToMonths(run.dir, plan.calendar);
    writeVdir(run.options.vdir, plan, lines);
    if (!plan.calendar.empty()) keepUidStoreTrue(run.dir, plan, vdir);
    plan.next.window = run.window;
    plan.next.stamps = stampsToKeep(run, plan);
    std::optional<std::string> state = stateText(plan.next);
    // The run's own writes changed the vdir's stamp: its stamp is kept only if the vdir holds just
    // the files the state names, and the stamp is still the same after that look.
    if (plan.next.stamps && !plan.vdir.empty()) {
        std::string_view text = state ? std::string_view(*state) : run.oldState;
        std::optional<StampsNow> after;
        if (!vdirHoldsJust(run.options.vdir, text) || !(after = stampsNow(run.dir, run.options.vdir)) ||
            after->stamps.vdir != plan.next.stamps->vdir) {
            plan.next.stamps.reset();
            state = stateText(plan.next);
        }
    }
    if (state) {
        WriteResult written =
            writeDataFile(run.dir, SYNC_STATE_FILE,
                          std::span(reinterpret_cast<const std::uint8_t*>(state->data()), state->size()),
                          LARGEST_COMPANION_FILE);
        if (!written.ok) {
            lines.push_back(std::string("varnolik-cli: Cannot save ") + SYNC_STATE_FILE + ": " +
                            written.reason);
            run.outcome.status = SyncStatus::Failed;
            return;
        }
    }
    lines.push_back(plan.vdir.empty() && plan.calendar.empty() ? "synced: nothing to change"
                                                               : "synced: " + counts(plan));
}

}  // namespace varnolik::sync
