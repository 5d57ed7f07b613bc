// The journal of a file written in place: the file's old contents, its inode, and what it was to
// hold with its length and checksum, with a checksum over all of it and a mark that says the
// write finished. It lives beside the file's name, so that a start through any path to the
// directory (a bind mount, another state directory) finds it; a start plays it back only over a
// file that is half-written, never over later work.
#include "files/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/descriptor.h"
#include "files/file_io.h"
#include "files/journal_format.h"
#include "files/state_directory.h"
#include "files/write_lock.h"

namespace varnolik {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view OLD_JOURNAL_MAGIC = "varnolik journal 1\n";
constexpr std::string_view JOURNAL_SUFFIX = ".journal";
constexpr std::string_view DAMAGED_SUFFIX = ".damaged";
constexpr std::string_view KEPT_SUFFIX = ".kept";

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Puts `bytes` into the open file from its start and cuts it to their length, synced.
bool overwrite(int fd, std::span<const std::uint8_t> bytes) {
    if (!writeAllAt(fd, bytes, 0)) return false;
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return false;
    return ::fsync(fd) == 0;
}

std::uint64_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

fs::path besideName(const DataDirectory& dir, std::string_view name) {
    std::string leaf = ".";
    leaf += name;
    leaf += JOURNAL_SUFFIX;
    return dir.path / leaf;
}

// In the state directory the file is named by its inode, which stays across mounts and reboots.
std::string stateName(std::uint64_t inode, std::string_view name) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "i%llx-", static_cast<unsigned long long>(inode));
    return std::string(hex) + std::string(name) + std::string(JOURNAL_SUFFIX);
}

// What the file holds against what its journal says.
enum class Holds { Old, New, HalfWritten, Other };

Holds compare(const std::vector<std::uint8_t>& now, const JournalEntry& entry) {
    const std::vector<std::uint8_t>& old = entry.oldBytes;
    if (now == old) return Holds::Old;
    if (now.size() == entry.newLength && fnv1a(now) == entry.newChecksum) return Holds::New;
    // The write puts the new contents over the old from the start, then cuts the file to their
    // length: until then the file is new bytes up to some point and the old ones after it.
    std::size_t written = now.size();
    if (now.size() == old.size()) {
        while (written > 0 && now[written - 1] == old[written - 1]) --written;
    } else if (now.size() < old.size()) {
        return Holds::Other;
    }
    if (written > entry.newLength) return Holds::Other;
    bool newSoFar =
        std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(written), entry.newBytes.begin());
    return newSoFar ? Holds::HalfWritten : Holds::Other;
}

// Sets a journal aside under its name and `suffix`, out of the way of later writes; its new name.
fs::path keepAside(const fs::path& path, std::string_view suffix) {
    fs::path aside = path.string() + std::string(suffix);
    if (::rename(path.c_str(), aside.c_str()) != 0) return path;
    return aside;
}

// Plays one journal of the file `target` (the name `name` of the data directory).
void replayOne(const fs::path& path, const fs::path& target, std::string_view name, JournalReplay& replay) {
    FileContents contents =
        readFileBounded(path, 2 * (LARGEST_COMPANION_FILE + LARGEST_DATA_FILE), FileKinds::RegularNoFollow);
    if (!contents.readable) return;
    JournalEntry entry = parseJournal(contents.bytes);
    if (entry.shape == JournalEntry::Shape::CutOff ||
        (entry.shape == JournalEntry::Shape::Whole && entry.finished)) {
        ::unlink(path.c_str());
        return;
    }
    if (entry.shape == JournalEntry::Shape::Damaged) {
        fs::path aside = keepAside(path, DAMAGED_SUFFIX);
        replay.keptAside.push_back("Damaged journal of " + std::string(name) + " kept: " + aside.string());
        return;
    }
    FileContents now = readFileBounded(target, LARGEST_COMPANION_FILE);
    Holds holds = Holds::Other;
    // A file of that name that is another file now was replaced since: anything but half-written.
    if (now.readable && inodeOf(target) == entry.inode) holds = compare(now.bytes, entry);
    if (holds == Holds::Old || holds == Holds::New) {
        ::unlink(path.c_str());
        return;
    }
    if (holds == Holds::Other) {
        fs::path aside = keepAside(path, KEPT_SUFFIX);
        replay.keptAside.push_back(std::string(name) + " changed since its journal, kept: " + aside.string());
        return;
    }
    OwnedFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (!overwrite(fd.get(), entry.oldBytes)) return;  // kept for a start that can do it
    ::unlink(path.c_str());
    ++replay.restored;
}

// The journals of before: in the state directory, named after a hash of the data directory's
// path, holding the directory, the file's path and its old contents; played back unasked, once.
std::string oldJournalPrefix(const DataDirectory& dir) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(fnv1a(bytesOf(absoluteDirectory(dir).string()))));
    return std::string(hex) + "-";
}

struct OldJournalEntry {
    std::string directory;
    std::string target;
    std::vector<std::uint8_t> oldBytes;
};

bool readOldJournal(const fs::path& path, OldJournalEntry& entry) {
    FileContents contents =
        readFileBounded(path, LARGEST_COMPANION_FILE + LARGEST_DATA_FILE, FileKinds::RegularNoFollow);
    if (!contents.readable) return false;
    const std::vector<std::uint8_t>& bytes = contents.bytes;
    if (bytes.size() < OLD_JOURNAL_MAGIC.size() + 8) return false;
    std::size_t bodyEnd = bytes.size() - 8;
    if (fnv1a(std::span(bytes.data(), bodyEnd)) != numberAt(bytes, bodyEnd)) return false;
    if (std::memcmp(bytes.data(), OLD_JOURNAL_MAGIC.data(), OLD_JOURNAL_MAGIC.size()) != 0) return false;
    std::size_t at = OLD_JOURNAL_MAGIC.size();
    auto field = [&](std::vector<std::uint8_t>& out) {
        if (bodyEnd - at < 8) return false;
        std::uint64_t length = numberAt(bytes, at);
        at += 8;
        if (length > bodyEnd - at) return false;
        out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        return true;
    };
    std::vector<std::uint8_t> directory, target;
    if (!field(directory) || !field(target) || !field(entry.oldBytes) || at != bodyEnd) return false;
    entry.directory.assign(directory.begin(), directory.end());
    entry.target.assign(target.begin(), target.end());
    return true;
}

void replayOldJournal(const fs::path& path, const std::string& directory, JournalReplay& replay) {
    OldJournalEntry entry;
    if (!readOldJournal(path, entry)) {
        // Cut off before it was synced: the file it was to guard was never touched.
        ::unlink(path.c_str());
        return;
    }
    if (entry.directory != directory) return;  // another directory whose hash is the same
    OwnedFd fd(::open(entry.target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return;
    struct stat info {};
    bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (!regular || !overwrite(fd.get(), entry.oldBytes)) return;
    ::unlink(path.c_str());
    ++replay.restored;
}

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    if (DIR* stream = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(stream)) names.emplace_back(entry->d_name);
        ::closedir(stream);
    }
    return names;
}

}  // namespace

Journal beginJournal(const DataDirectory& dir, std::string_view name, const fs::path& target,
                     std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes) {
    Journal journal;
    std::uint64_t inode = inodeOf(target);

    std::vector<std::uint8_t> bytes = journalBytes(name, inode, oldBytes, newBytes);

    // Beside the name where the directory takes a new file; else in the state directory.
    journal.path = besideName(dir, name);
    std::string failed = writeNewStateFile(journal.path, bytes);
    fs::path home = dir.path;
    if (!failed.empty() && failed != errorText(EEXIST)) {
        StateDirectory state = stateDirectory(true);
        if (!state.usable) {
            journal.reason = "no journal for writing in place: " + state.reason;
            return journal;
        }
        journal.path = state.path / stateName(inode, name);
        home = state.path;
        failed = writeNewStateFile(journal.path, bytes);
    }
    if (failed.empty()) {
        if (int error = syncDirectory(home)) {
            failed = errorText(error);
            ::unlink(journal.path.c_str());
        }
    } else if (failed == errorText(EEXIST)) {
        failed = journal.path.string() + " is there already";
    }
    if (!failed.empty()) {
        journal.reason = "no journal for writing in place: " + failed;
        return journal;
    }
    journal.ok = true;
    return journal;
}

std::string finishJournal(const Journal& journal) {
    if (!journal.ok) return "";
    OwnedFd fd(::open(journal.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return errorText(errno);
    std::uint8_t finished = JOURNAL_FINISHED;
    if (!writeAllAt(fd.get(), std::span(&finished, 1), static_cast<off_t>(JOURNAL_STATUS_AT)) ||
        ::fsync(fd.get()) != 0)
        return errorText(errno);
    if (int error = fd.close()) return errorText(error);
    // A journal marked finished that outlives its removal is only removed at the next start.
    ::unlink(journal.path.c_str());
    static_cast<void>(syncDirectory(journal.path.parent_path()));
    return "";
}

void dropJournal(const Journal& journal) {
    if (!journal.ok) return;
    // Should the removal not reach the disk, the next start finds the file holding the old
    // contents, and the journal goes then.
    ::unlink(journal.path.c_str());
    static_cast<void>(syncDirectory(journal.path.parent_path()));
}

// A journal whose file's write lock another holds belongs to a write going on now (the calendar,
// an import or a sync is at work beside this start): it is that writer's to finish or undo.
void replayLocked(const DataDirectory& dir, const fs::path& journal, const std::string& name,
                  JournalReplay& replay) {
    FileWriteLock lock = FileWriteLock::tryTake(dir, name, "varnolik");
    if (lock.held()) replayOne(journal, dir.path / name, name, replay);
}

JournalReplay replayJournals(const DataDirectory& dir) {
    JournalReplay replay;
    for (const std::string& entry : namesIn(dir.path)) {
        std::string_view leaf = entry;
        if (leaf.size() <= 1 + JOURNAL_SUFFIX.size() || leaf[0] != '.' || !leaf.ends_with(JOURNAL_SUFFIX))
            continue;
        std::string name(leaf.substr(1, leaf.size() - 1 - JOURNAL_SUFFIX.size()));
        replayLocked(dir, dir.path / entry, name, replay);
    }

    StateDirectory state = stateDirectory(false);
    if (!state.usable) return replay;
    const std::string oldPrefix = oldJournalPrefix(dir);
    const std::string directory = absoluteDirectory(dir).string();
    bool any = false;
    for (const std::string& entry : namesIn(state.path)) {
        std::string_view leaf = entry;
        if (!leaf.ends_with(JOURNAL_SUFFIX)) continue;
        if (leaf.size() > oldPrefix.size() + JOURNAL_SUFFIX.size() && leaf.starts_with(oldPrefix)) {
            replayOldJournal(state.path / entry, directory, replay);
            any = true;
            continue;
        }
        // "i" + the inode in hex + "-" + the name: ours when the name here is that inode.
        std::size_t dash = leaf.find('-');
        if (leaf[0] != 'i' || dash == std::string_view::npos || dash < 2) continue;
        std::string name(leaf.substr(dash + 1, leaf.size() - dash - 1 - JOURNAL_SUFFIX.size()));
        if (name.empty() || stateName(inodeOf(dir.path / name), name) != entry) continue;
        replayLocked(dir, state.path / entry, name, replay);
        any = true;
    }
    if (any) static_cast<void>(syncDirectory(state.path));
    return replay;
}

std::optional<fs::path> damagedJournal(const DataDirectory& dir, std::string_view name) {
    struct stat info {};
    fs::path beside = besideName(dir, name).string() + std::string(DAMAGED_SUFFIX);
    if (::lstat(beside.c_str(), &info) == 0) return beside;
    StateDirectory state = stateDirectory(false);
    if (!state.usable) return std::nullopt;
    fs::path kept =
        state.path / (stateName(inodeOf(dir.path / std::string(name)), name) + std::string(DAMAGED_SUFFIX));
    if (::lstat(kept.c_str(), &info) == 0) return kept;
    return std::nullopt;
}

std::optional<std::string> damagedJournalProblem(const DataDirectory& dir, std::string_view name) {
    std::optional<fs::path> journal = damagedJournal(dir, name);
    if (!journal) return std::nullopt;
    bool beside = journal->parent_path() == dir.path;
    return "damaged journal " + (beside ? journal->filename().string() : journal->string());
}

WriteResult writeInPlace(const DataDirectory& dir, std::string_view name, const fs::path& target,
                         std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> bytes) {
    Journal journal = beginJournal(dir, name, target, oldBytes, bytes);
    if (!journal.ok) return WriteResult::failure(journal.reason);
    OwnedFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        int error = errno;
        dropJournal(journal);
        return WriteResult::failure(errorText(error));
    }
    if (!overwrite(fd.get(), bytes)) {
        int error = errno;
        // Undone from memory at once; should even that fail, the journal stays for the next start.
        if (overwrite(fd.get(), oldBytes)) dropJournal(journal);
        return WriteResult::failure(errorText(error));
    }
    fd.reset();
    // A journal that cannot be marked finished says the disk is failing under the save, which
    // then is not known to have reached it.
    if (std::string failed = finishJournal(journal); !failed.empty())
        return WriteResult::failure("journal not finished: " + failed);
    return WriteResult::success(true);
}

}  // namespace varnolik
