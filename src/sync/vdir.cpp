// Reading a changed vdir file places each of its events and occurrences by the import's rules:
// the half-hour that holds its start, or the first free slot of its day with its time or "All
// day" before the text.
#include "sync/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "files/data_directory.h"
#include "files/file_io.h"
#include "ical/import_run.h"
#include "ical/import_text.h"
#include "ical/vdir_conflict.h"

namespace varnolik::sync {

namespace {

namespace fs = std::filesystem;

std::string trimmed(std::span<const std::uint8_t> text) {
    std::string out(text.begin(), text.end());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

VdirFile vdirFileAsLeft(const std::string& name, const Signature& signature, const SyncState& last) {
    VdirFile item;
    item.name = name;
    item.signature = signature;
    item.uid = uidOfFile(last, name);
    item.series = last.seriesFiles.count(name) > 0;
    return item;
}

namespace {

// Whether an iCalendar text holds a recurring series, in the window or not.
bool holdsSeries(std::string_view bytes) {
    std::string upper(bytes);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("\nRRULE") != std::string::npos || upper.find("\nRDATE") != std::string::npos;
}

VdirEvent eventOf(const ical::Occurrence& o) {
    std::string prefix = startPrefix(o.start);
    ical::SlotText text = ical::toSlotText(prefix, o.summary);
    return {o.recurrenceId,      o.start,   prefix,
            trimmed(text.bytes), o.summary, text.changed() ? ical::describeLosses(text) : ""};
}

// The other texts a conflict settled by vdirsyncer left in the file, each read from its copy's
// own file as the copy would be.
void readOthersInto(VdirFile& item, std::string_view bytes, const ical::ImportWindow& dates) {
    std::vector<ical::OtherVersion> versions;
    try {
        versions = ical::otherVersions(bytes);
    } catch (const std::exception&) {
        return;  // libical read it a moment ago; what it cannot read now holds none
    }
    for (const ical::OtherVersion& version : versions) {
        ical::ParsedFile copy = ical::readEvents(version.file, dates);
        if (copy.occurrences.empty()) {
            item.problems.push_back("keeps another text of a conflict with no time the calendar can hold");
            continue;
        }
        item.others.push_back({version.uid, eventOf(copy.occurrences.front())});
    }
}

// The events of a file's text, with what in it the calendar cannot hold.
void readEventsInto(VdirFile& item, std::string_view bytes, const Window& window, Vdir& vdir) {
    ical::ImportWindow dates;
    dates.seriesFrom = window.from;
    dates.seriesTo = window.to;
    ical::ParsedFile parsed = ical::readEvents(bytes, dates);
    item.read = true;
    item.expanded = window;
    item.series = holdsSeries(bytes);
    if (!parsed.calendar) item.problems.push_back("not iCalendar");
    if (parsed.endsInside) item.problems.push_back("cut off before its END:VCALENDAR");
    item.problems.insert(item.problems.end(), parsed.damage.begin(), parsed.damage.end());
    if (!parsed.versions.empty()) item.uid = parsed.versions.begin()->first;
    item.cutShort = parsed.cutShort.count(item.uid) != 0;
    if (parsed.versions.size() > 1)
        item.problems.push_back("holds more than one UID: only " + item.uid + " is synced");
    for (const auto& [uid, version] : parsed.versions) vdir.versions[uid] = version;
    for (const ical::EventProblem& problem : parsed.problems)
        item.problems.push_back((problem.summary.empty() ? "" : "\"" + problem.summary + "\" ") +
                                problem.reason);
    for (const ical::EventProblem& note : parsed.notes)
        item.problems.push_back("\"" + note.summary + "\" lasts more than " +
                                std::to_string(MOST_DAYS_SHOWN) +
                                " days: put in on its first day only, its other days");
    for (const ical::Occurrence& o : parsed.occurrences) {
        if (o.uid != item.uid || o.uid.empty()) continue;
        item.events.push_back(eventOf(o));
    }
    if (!item.uid.empty() && ical::mayCarryOtherVersions(bytes)) readOthersInto(item, bytes, dates);
    if (item.uid.empty() && parsed.calendar && item.problems.empty())
        item.problems.push_back("an event without a UID");
    if (item.uid.empty()) item.uid = fs::path(item.name).stem().string();
}

std::vector<std::string> icsNames(const fs::path& path) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".") || !name.ends_with(".ics")) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::optional<Signature> vdirFileSignature(const fs::path& path) {
    struct stat about;
    // A symbolic link is the file it points at, as vdirsyncer and khal read it.
    if (::stat(path.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
    Signature signature{static_cast<std::uint64_t>(about.st_size), about.st_mtim.tv_sec,
                        about.st_mtim.tv_nsec, about.st_ino};
    signature.changedSeconds = about.st_ctim.tv_sec;
    signature.changedNanoseconds = about.st_ctim.tv_nsec;
    return signature;
}

Vdir vdirAsLeft(const SyncState& last) {
    Vdir vdir;
    std::vector<std::pair<std::string, Signature>> files(last.files.begin(), last.files.end());
    std::sort(files.begin(), files.end());
    for (const auto& [name, signature] : files) vdir.files.push_back(vdirFileAsLeft(name, signature, last));
    return vdir;
}

Vdir readVdir(const fs::path& path, const std::optional<SyncState>& last, const Window& window) {
    // When the window moved, the files with a series are read again: the occurrences in the
    // dates the last run did not cover come in. Its edges are offered again: an occurrence
    // already linked is not placed twice.
    const bool moved = last && last->window && *last->window != window;
    auto covered = [&](const Date& day) { return last->window->from < day && day < last->window->to; };
    Vdir vdir;
    for (const std::string& name : icsNames(path)) {
        std::optional<Signature> signature = vdirFileSignature(path / name);
        if (!signature) continue;  // not a regular file
        auto known = last ? last->files.find(name) : decltype(last->files.end()){};
        bool unchanged = last && known != last->files.end() && sameFile(known->second, *signature);
        bool again = unchanged && moved && last->seriesFiles.count(name);
        if (unchanged && !again) {
            vdir.files.push_back(vdirFileAsLeft(name, *signature, *last));
            continue;
        }
        VdirFile item = readVdirItem(path, name, *signature, window, vdir);
        if (again) {
            item.readAgain = true;
            std::erase_if(item.events, [&](const VdirEvent& e) { return covered(e.start.date); });
            item.problems.clear();
        }
        vdir.files.push_back(std::move(item));
    }
    return vdir;
}

VdirFile readVdirItem(const fs::path& vdir, const std::string& name, const Signature& signature,
                      const Window& window, Vdir& into) {
    VdirFile item;
    item.name = name;
    item.signature = signature;
    readEventsInto(item, readVdirFile(vdir / name), window, into);
    return item;
}

std::string readVdirFile(const fs::path& path) {
    FileContents contents = readFileBounded(path, LARGEST_FOREIGN_FILE);
    if (!contents.readable)
        throw std::runtime_error(path.string() + ": " +
                                 (contents.missing ? errorText(ENOENT) : contents.reason));
    return std::string(contents.bytes.begin(), contents.bytes.end());
}

std::string writeVdirFile(const fs::path& path, std::string_view text) {
    const DataDirectory dir{path.has_parent_path() ? path.parent_path() : fs::path(".")};
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    WriteResult result =
        writeDataFile(dir, path.filename().string(), bytes, LARGEST_FOREIGN_FILE, HardLinks::Break);
    if (!result.ok) throw std::runtime_error("cannot write " + path.string() + ": " + result.reason);
    if (!result.linkBroken) return "";
    return path.string() + " had a second hard link, which keeps the old event";
}

bool forEachVdirFile(const fs::path& vdir,
                     const std::function<void(std::string_view, std::uint64_t)>& visit) {
    DIR* stream = ::opendir(vdir.c_str());
    if (stream == nullptr) return false;
    while (struct dirent* entry = ::readdir(stream)) {
        std::string_view name = entry->d_name;
        if (name.starts_with(".") || !name.ends_with(".ics")) continue;
        std::uint64_t inode = entry->d_ino;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A symbolic link is the file it points at, as a file's signature is.
            struct stat about;
            bool file = ::fstatat(::dirfd(stream), entry->d_name, &about, 0) == 0 && S_ISREG(about.st_mode);
            inode = file ? about.st_ino : 0;
        } else if (entry->d_type != DT_REG) {
            inode = 0;
        }
        visit(name, inode);
    }
    ::closedir(stream);
    return true;
}

bool vdirHoldsJust(const fs::path& vdir, std::string_view stateText) {
    // The listing is kept in a table by inode, which is cheap to hash; a name is compared only
    // against the entries of its inode (more than one for hard links).
    struct Listed {
        std::uint64_t inode;
        std::uint32_t at;  // where its name starts in `names`
        std::uint32_t length;
    };
    std::string names;
    std::vector<Listed> listed;
    // An entry that is no vdir file (inode 0) is matched by no name the state has: the answer is
    // no, and the next run looks at the whole vdir.
    bool read = forEachVdirFile(vdir, [&](std::string_view name, std::uint64_t inode) {
        listed.push_back(
            {inode, static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size())});
        names += name;
    });
    if (!read) return false;
    std::size_t slots = 16;
    while (slots < 2 * listed.size()) slots *= 2;
    constexpr std::uint32_t EMPTY = UINT32_MAX;
    std::vector<std::uint32_t> table(slots, EMPTY);  // an index into `listed`, or EMPTY
    auto slotOf = [&](std::uint64_t inode) {
        return static_cast<std::size_t>((inode * 0x9E3779B97F4A7C15ULL) >> 20) & (slots - 1);
    };
    for (std::uint32_t i = 0; i < listed.size(); ++i) {
        std::size_t at = slotOf(listed[i].inode);
        while (table[at] != EMPTY) at = (at + 1) & (slots - 1);
        table[at] = i;
    }
    // The state may name one file on many lines; each listed file counts once.
    std::vector<bool> named(listed.size(), false);
    std::size_t seen = 0;
    bool same = true;
    forEachNamedFile(stateText, [&](const NamedFile& f) {
        if (!same || f.signature.empty()) return;  // a file never seen whole
        // A signature ends in its file's inode; one that does not read matches no file.
        std::string_view inodeText = f.signature.substr(f.signature.rfind('-') + 1);
        std::uint64_t inode = 0;
        auto [end, error] = std::from_chars(inodeText.data(), inodeText.data() + inodeText.size(), inode);
        if (error != std::errc{} || end != inodeText.data() + inodeText.size() || inodeText.empty()) {
            same = false;
            return;
        }
        // A link without a file's name is to the file named after its UID.
        auto isName = [&](std::string_view name) {
            if (!f.file.empty()) return name == f.file;
            return name.size() == f.uid.size() + 4 && name.starts_with(f.uid) && name.ends_with(".ics");
        };
        for (std::size_t at = slotOf(inode); table[at] != EMPTY; at = (at + 1) & (slots - 1)) {
            const Listed& file = listed[table[at]];
            if (file.inode != inode || !isName(std::string_view(names).substr(file.at, file.length)))
                continue;
            if (!named[table[at]]) {
                named[table[at]] = true;
                ++seen;
            }
            return;
        }
        same = false;  // gone, or another file under its name
    });
    return same && seen == listed.size();
}

}  // namespace varnolik::sync
