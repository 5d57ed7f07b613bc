// The state directory and what the files layer keeps in it. A journal is the old contents of a
// file being written in place, with the file's path and the data directory it belongs to, and
// a checksum over all of it: a journal cut off while it was written fails the checksum, and
// then the file was not touched yet. Journals are named after their data directory (a hash of
// its absolute path) so that a start finds its own without reading the others.
#include "files/state_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace varnolik {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view JOURNAL_MAGIC = "varnolik journal 1\n";
constexpr std::string_view JOURNAL_SUFFIX = ".journal";

std::string reasonOf(int error) { return std::strerror(error); }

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

fs::path absoluteDirectory(const DataDirectory& dir) {
    std::error_code error;
    fs::path canonical = fs::canonical(dir.path, error);
    return error ? fs::absolute(dir.path).lexically_normal() : canonical;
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

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool syncDirectory(const fs::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

// A new file in the state directory holding exactly `bytes`, synced; "" or why not.
std::string writeNewFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return reasonOf(errno);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return reasonOf(error);
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(path.c_str());
        return reasonOf(error);
    }
    return "";
}

bool makeDirectories(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        errno = error.value();
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

// A journal read back: the file it guards and that file's old contents; false when the journal
// is not whole.
struct JournalEntry {
    std::string directory;
    std::string target;
    std::vector<std::uint8_t> oldBytes;
};

bool readJournal(const fs::path& path, JournalEntry& entry) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > LARGEST_COMPANION_FILE + LARGEST_DATA_FILE) {
        ::close(fd);
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (filled != bytes.size() || bytes.size() < JOURNAL_MAGIC.size() + 8) return false;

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

StateDirectory stateDirectory(bool create) {
    StateDirectory state;
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        state.path = fs::path(xdg) / "varnolik";
    } else if (home != nullptr && home[0] == '/') {
        state.path = fs::path(home) / ".local" / "state" / "varnolik";
    } else {
        state.reason = "no state directory (neither XDG_STATE_HOME nor HOME is set)";
        return state;
    }
    struct stat info {};
    if (::stat(state.path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            state.reason = state.path.string() + ": " + reasonOf(ENOTDIR);
            return state;
        }
    } else if (!create) {
        state.reason = state.path.string() + ": " + reasonOf(errno);
        return state;
    } else if (!makeDirectories(state.path)) {
        state.reason = state.path.string() + ": " + reasonOf(errno);
        return state;
    }
    state.usable = true;
    return state;
}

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

    std::string failed = writeNewFile(journal.path, bytes);
    if (failed.empty() && !syncDirectory(state.path)) {
        failed = reasonOf(errno);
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
    syncDirectory(journal.path.parent_path());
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
        int fd = ::open(entry.target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info {};
        bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        bool back = regular &&
                    ::pwrite(fd, entry.oldBytes.data(), entry.oldBytes.size(), 0) ==
                        static_cast<ssize_t>(entry.oldBytes.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(entry.oldBytes.size())) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (!back) continue;  // kept for a start that can do it
        ::unlink(path.c_str());
        ++restored;
    }
    if (!ours.empty()) syncDirectory(state.path);
    return restored;
}

std::string recoveryFileName(const DataDirectory& dir, std::string_view name) {
    std::string directory = absoluteDirectory(dir).string();
    std::string result;
    for (char c : directory) result += c == '/' ? '%' : c;
    if (result.empty() || result.back() != '%') result += '%';
    result += name;
    return result;
}

RecoveryFile writeRecoveryFile(const DataDirectory& dir, std::string_view name,
                               std::span<const std::uint8_t> bytes) {
    RecoveryFile recovery;
    StateDirectory state = stateDirectory(true);
    if (!state.usable) {
        recovery.reason = state.reason;
        return recovery;
    }
    std::string base = recoveryFileName(dir, name);
    // A name is at most 255 bytes; a deep directory keeps the end of its path, which is the part
    // that tells one calendar directory from another.
    if (base.size() > 240) base = base.substr(base.size() - 240);
    for (int copy = 1; copy <= 999; ++copy) {
        fs::path path = state.path / (copy == 1 ? base : base + "." + std::to_string(copy));
        std::string failed = writeNewFile(path, bytes);
        if (failed == reasonOf(EEXIST)) continue;
        if (!failed.empty()) {
            recovery.reason = path.string() + ": " + failed;
            return recovery;
        }
        if (!syncDirectory(state.path)) {
            recovery.reason = state.path.string() + ": " + reasonOf(errno);
            return recovery;
        }
        recovery.ok = true;
        recovery.path = path;
        return recovery;
    }
    recovery.reason = state.path.string() + ": too many recovery files of " + std::string(name);
    return recovery;
}

}  // namespace varnolik
