// The vdir: each file is looked at once at the start, to learn which of this directory's UIDs
// it holds. Comparison leaves DTSTAMP out: it says when the export ran, not what the event is.
#include "sync/vdir_writer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "files/file_io.h"
#include "sync/vdir.h"

namespace varnolik::sync {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The content lines, unfolded, with any line end.
std::vector<std::string> unfoldedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(line);
        }
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> uidsOf(const std::string& text) {
    std::vector<std::string> uids;
    for (const std::string& line : unfoldedLines(text)) {
        if (line.size() > 4 && sameNameNoCase(line.substr(0, 4), "UID:")) uids.push_back(line.substr(4));
    }
    return uids;
}

std::string withoutStamp(const std::string& text) {
    std::string kept;
    for (const std::string& line : unfoldedLines(text)) {
        if (line.size() >= 8 && sameNameNoCase(line.substr(0, 8), "DTSTAMP:")) continue;
        if (line.size() >= 8 && sameNameNoCase(line.substr(0, 8), "DTSTAMP;")) continue;
        kept += line;
        kept += '\n';
    }
    return kept;
}

std::string textOf(const FileContents& contents) {
    return std::string(contents.bytes.begin(), contents.bytes.end());
}

}  // namespace

VdirWriter::VdirWriter(const std::string& path, std::string directoryId)
    : dir_{path}, directoryId_(std::move(directoryId)) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make the directory " + path + ": " + errorText(errno));
    DIR* stream = ::opendir(path.c_str());
    if (stream == nullptr)
        throw std::runtime_error("cannot read the directory " + path + ": " + errorText(errno));
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(stream)) {
        std::string name = entry->d_name;
        if (name[0] != '.' && endsWith(name, ".ics")) names.push_back(name);
    }
    ::closedir(stream);
    if (directoryId_.empty()) return;  // no id, so no file here can be ours
    for (const std::string& name : names) {
        std::string stem = name.substr(0, name.size() - 4);
        bool ownName = ical::parseSlotUid(stem, directoryId_).has_value();
        if (ownName) {
            files_[stem] = name;  // the name it was given beats a copy under another name
            continue;
        }
        FileContents contents = readWholeFile(dir_, name);
        if (!contents.readable) continue;
        std::vector<std::string> uids = uidsOf(textOf(contents));
        // A file of one of our events under a name of its own (a syncer may name files so).
        if (uids.size() == 1 && ical::parseSlotUid(uids[0], directoryId_)) files_.try_emplace(uids[0], name);
    }
}

std::string VdirWriter::put(const std::string& uid, const std::string& text) {
    auto known = files_.find(uid);
    std::string name = known != files_.end() ? known->second : uid + ".ics";
    put_[uid] = true;
    if (known != files_.end()) {
        FileContents old = readWholeFile(dir_, name);
        if (old.readable && withoutStamp(textOf(old)) == withoutStamp(text)) {
            ++unchanged_;
            return "";
        }
    }
    std::string brokenLink = writeVdirFile(dir_.path / name, text);
    files_[uid] = name;
    ++written_;
    return brokenLink;
}

std::vector<std::string> VdirWriter::removeStale(const std::function<bool(const SlotRef&)>& inRange) {
    std::vector<std::string> failures;
    for (const auto& [uid, name] : files_) {
        if (put_.count(uid) != 0) continue;
        std::optional<SlotRef> slot = ical::parseSlotUid(uid, directoryId_);
        if (!slot || !inRange(*slot)) continue;
        if (::unlink((dir_.path / name).c_str()) != 0 && errno != ENOENT) {
            failures.push_back("cannot remove " + (dir_.path / name).string() + ": " + errorText(errno));
            continue;
        }
        ++removed_;
    }
    // The removals last only once the directory itself is on the disk; a directory that cannot
    // be synced loses nothing that matters, since a removal lost comes back as stale next time.
    if (removed_ > 0) static_cast<void>(syncDirectory(dir_.path));
    return failures;
}

}  // namespace varnolik::sync
