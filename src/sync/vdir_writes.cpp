#include "sync/vdir_writes.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "ical/vdir_conflict.h"
#include "ical/vdir_event.h"
#include "text/record_text.h"

namespace varnolik::sync {

namespace {

namespace fs = std::filesystem;

// The copy of the other text that the file keeps under the UID.
std::string otherVersionFile(const std::string& bytes, const std::string& uid) {
    for (ical::OtherVersion& version : ical::otherVersions(bytes)) {
        if (version.uid == uid) return std::move(version.file);
    }
    throw std::runtime_error("the other text " + uid + " is no longer there");
}

// A vdir file another program wrote while the run went on is left as that program wrote it: the
// state keeps what the last run knew of it, so that the next run merges its change with the
// calendar's.
void leaveFileForNextRun(const std::string& name, const SyncState* last, SyncPlan& plan) {
    std::vector<Link>& links = plan.next.links;
    std::erase_if(links, [&](const Link& link) { return link.file == name; });
    if (last) {
        for (const Link& link : last->links) {
            if (link.file == name) links.push_back(link);
        }
    }
    asLastRun(plan.next.files, last ? &last->files : nullptr, name);
    asLastRun(plan.next.otherUids, last ? &last->otherUids : nullptr, name);
}

bool isCopy(const VdirWrite& write) {
    return write.kind == VdirWrite::Kind::Copy || write.kind == VdirWrite::Kind::Other;
}

}  // namespace

// The plan's writes to the vdir, each written file's signature kept in the next state; a line
// for each file whose second hard link keeps the old event, and for each left because another
// program changed it since the run read it.
void writeVdir(const fs::path& vdirPath, const Vdir& vdir, const SyncState* last, SyncPlan& plan,
               std::vector<std::string>& lines, VdirWritten& written) {
    std::map<std::string, Signature> asRead;
    for (const VdirFile& file : vdir.files) asRead[file.name] = file.signature;
    // Whether the file is as the run read it (or, for one it did not find, still not there).
    auto unchanged = [&](const std::string& name) {
        std::optional<Signature> now = vdirFileSignature(vdirPath / name);
        auto read = asRead.find(name);
        return read == asRead.end() ? !now.has_value() : now && sameFile(read->second, *now);
    };
    // A copy is made from its file and to a name of its own: both as read.
    auto asFound = [&](const VdirWrite& write) {
        return unchanged(write.file) && (!isCopy(write) || unchanged(write.uid + ".ics"));
    };
    std::set<std::string> left;
    auto leave = [&](const std::string& name) {
        if (!left.insert(name).second) return;
        lines.push_back("varnolik-cli: " + (vdirPath / name).string() +
                        ": changed by another program while the sync ran: left as it is, to be merged "
                        "by the next run");
        leaveFileForNextRun(name, last, plan);
    };
    // A copy keeps the vdir's version as it was read: it is taken before the same file gets the
    // calendar's text, loses its other texts or is removed. Without its copy, the file is left
    // as it is.
    std::map<std::string, std::string> copied;
    for (const VdirWrite& write : plan.vdir) {
        if (!isCopy(write)) continue;
        if (!asFound(write)) {
            leave(write.file);
        } else if (write.kind == VdirWrite::Kind::Copy) {
            copied[write.uid] = readVdirFile(vdirPath / write.file);
        } else {
            copied[write.uid] = otherVersionFile(readVdirFile(vdirPath / write.file), write.uid);
        }
    }
    // The copies first, for the same reason: each is on the disk before its file is replaced.
    std::stable_partition(plan.vdir.begin(), plan.vdir.end(), isCopy);
    std::size_t& made = written.made;
    for (const VdirWrite& write : plan.vdir) {
        if (left.count(write.file)) continue;
        fs::path target = vdirPath / write.file;
        std::string text;
        std::string before;
        switch (write.kind) {
            case VdirWrite::Kind::Own:
                // An event of ours whose start moved keeps what the phone added to it.
                text = asRead.count(write.file)
                           ? ical::withSlotTimes(readVdirFile(target), write.at, write.uid,
                                                 shownText(bytesOf(write.text)))
                           : ical::slotEventFile(write.at, write.uid, shownText(bytesOf(write.text)));
                break;
            case VdirWrite::Kind::Summary:
                text = ical::withSummary(readVdirFile(target), write.uid, utf8(write.text), write.prefix,
                                         &before);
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
            case VdirWrite::Kind::Override: {
                std::optional<std::string> changed;
                try {
                    changed = ical::withOverride(readVdirFile(target), write.uid,
                                                 std::stoll(write.recurrenceId), utf8(write.text));
                } catch (const std::logic_error&) {  // a recurrence id that is no instant
                }
                if (!changed) {
                    lines.push_back(when(write.at) + " " + utf8(write.text) +
                                    ": an occurrence its series' rule does not give: not sent");
                    continue;
                }
                text = std::move(*changed);
                break;
            }
            case VdirWrite::Kind::Remove:
                if (!asFound(write)) {
                    leave(write.file);
                } else {
                    fs::remove(target);
                    written.names.insert(write.file);
                    ++made;
                }
                continue;
        }
        // The file is looked at once more, with its new text made, just before it is replaced.
        if (!asFound(write)) {
            leave(write.file);
            continue;
        }
        written.names.insert(target.filename().string());
        if (std::string broken = writeVdirFile(target, text); !broken.empty())
            lines.push_back("varnolik-cli: " + broken);
        ++made;
        if (!before.empty())
            lines.push_back(
                when(write.at) + " " + utf8(write.text) + ": the vdir's SUMMARY it replaced, \"" + before +
                "\", did not fit the slot: kept in the event's DESCRIPTION as \"Before: " + before + "\"");
        if (std::optional<Signature> signature = vdirFileSignature(target))
            plan.next.files[target.filename().string()] = *signature;
    }
    written.left = !left.empty();
}

}  // namespace varnolik::sync
