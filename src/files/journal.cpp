// The journal of a file written in place: the file's old contents, with its path and the data
// directory it belongs to, and a checksum over all of it. A journal cut off while it was written
// fails the checksum, and then the file was not touched yet. Journals are named after their data
// directory (a hash of its absolute path) so that a start finds its own without reading the
// others.
#include "files/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/descriptor.h"
#include "files/file_io.h"
#include "files/state_directory.h"

namespace varnolik {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view JOURNAL_MAGIC = "varnolik journal 1\n";
constexpr std::string_view JOURNAL_SUFFIX = ".journal";

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash = 14695981039346656037ull) {
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string journalPrefix(const DataDirectory& dir) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(fnv1a(bytesOf(absoluteDirectory(dir).string()))));
    return std::string(hex) + "-";
}

void putNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putField(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> field) {
    putNumber(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
}

// Puts `bytes` into the open file from its start and cuts it to their length, synced.
bool overwrite(int fd, std::span<const std::uint8_t> bytes) {
    if (!writeAllAt(fd, bytes, 0)) return false;
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return false;
    return ::fsync(fd) == 0;
}

// A journal read back: the file it guards and that file's old contents; false when the journal
// is not whole.
struct JournalEntry {
    std::string directory;
    std::string target;
    std::vector<std::uint8_t> oldBytes;
};

bool readJournal(const fs::path& path, JournalEntry& entry) {
    FileContents contents =
        readFileBounded(path, LARGEST_COMPANION_FILE + LARGEST_DATA_FILE, FileKinds::RegularNoFollow);
    if (!contents.readable) return false;
    const std::vector<std::uint8_t>& bytes = contents.bytes;
    if (bytes.size() < JOURNAL_MAGIC.size() + 8) return false;

    std::size_t bodyEnd = bytes.size() - 8;
    std::uint64_t stored = 0;
    for (int i = 0; i < 8; ++i) stored |= static_cast<std::uint64_t>(bytes[bodyEnd + i]) << (8 * i);
    if (fnv1a(std::span(bytes.data(), bodyEnd)) != stored) return false;
    if (std::memcmp(bytes.data(), JOURNAL_MAGIC.data(), JOURNAL_MAGIC.size()) != 0) return false;

    std::size_t at = JOURNAL_MAGIC.size();
    auto field = [&](std::vector<std::uint8_t>& out) {
        if (bodyEnd - at < 8) return false;
        std::uint64_t length = 0;
        for (int i = 0; i < 8; ++i) length |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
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

}  // namespace

Journal beginJournal(const DataDirectory& dir, std::string_view name, const fs::path& target,
                     std::span<const std::uint8_t> oldBytes) {
    Journal journal;
    StateDirectory state = stateDirectory(true);
    if (!state.usable) {
        journal.reason = "no journal for writing in place: " + state.reason;
        return journal;
    }
    journal.path = state.path / (journalPrefix(dir) + std::string(name) + std::string(JOURNAL_SUFFIX));

    std::vector<std::uint8_t> bytes(JOURNAL_MAGIC.begin(), JOURNAL_MAGIC.end());
    putField(bytes, bytesOf(absoluteDirectory(dir).string()));
    putField(bytes, bytesOf(target.string()));
    putField(bytes, oldBytes);
    putNumber(bytes, fnv1a(bytes));

    std::string failed = writeNewStateFile(journal.path, bytes);
    if (int error = failed.empty() ? syncDirectory(state.path) : 0) {
        failed = errorText(error);
        ::unlink(journal.path.c_str());
    }
    if (!failed.empty()) {
        journal.reason = "no journal for writing in place: " + failed;
        return journal;
    }
    journal.ok = true;
    return journal;
}

void endJournal(const Journal& journal) {
    if (!journal.ok) return;
    ::unlink(journal.path.c_str());
    // Should the removal not reach the disk, the next start only writes back contents that a
    // later save replaced: whole, if older.
    static_cast<void>(syncDirectory(journal.path.parent_path()));
}

int replayJournals(const DataDirectory& dir) {
    StateDirectory state = stateDirectory(false);
    if (!state.usable) return 0;
    const std::string prefix = journalPrefix(dir);
    const std::string directory = absoluteDirectory(dir).string();

    std::vector<fs::path> ours;
    if (DIR* stream = ::opendir(state.path.c_str())) {
        while (dirent* entry = ::readdir(stream)) {
            std::string_view name = entry->d_name;
            if (name.size() > prefix.size() + JOURNAL_SUFFIX.size() && name.starts_with(prefix) &&
                name.ends_with(JOURNAL_SUFFIX))
                ours.push_back(state.path / std::string(name));
        }
        ::closedir(stream);
    }

    int restored = 0;
    for (const fs::path& path : ours) {
        JournalEntry entry;
        if (!readJournal(path, entry)) {
            // Cut off before it was synced: the file it was to guard was never touched.
            ::unlink(path.c_str());
            continue;
        }
        if (entry.directory != directory) continue;  // another directory whose hash is the same
        OwnedFd fd(::open(entry.target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd) continue;
        struct stat info {};
        bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
        if (!regular || !overwrite(fd.get(), entry.oldBytes)) continue;  // kept for a start that can do it
        ::unlink(path.c_str());
        ++restored;
    }
    if (!ours.empty()) static_cast<void>(syncDirectory(state.path));
    return restored;
}

WriteResult writeInPlace(const DataDirectory& dir, std::string_view name, const fs::path& target,
                         std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> bytes) {
    Journal journal = beginJournal(dir, name, fs::absolute(target), oldBytes);
    if (!journal.ok) return WriteResult::failure(journal.reason);
    OwnedFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        int error = errno;
        endJournal(journal);
        return WriteResult::failure(errorText(error));
    }
    if (!overwrite(fd.get(), bytes)) {
        int error = errno;
        // Undone from memory at once; should even that fail, the journal stays for the next start.
        if (overwrite(fd.get(), oldBytes)) endJournal(journal);
        return WriteResult::failure(errorText(error));
    }
    fd.reset();
    endJournal(journal);
    return WriteResult::success(true);
}

}  // namespace varnolik
