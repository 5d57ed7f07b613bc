// Reading and writing the calendar's data files. A read goes a buffer at a time and gives up on
// a file far larger than ours can be. A save never leaves a file half-written: either a
// temporary file beside the target is synced and renamed over it, or, where a rename would
// break what the user set up (a hard link, the owner, a directory that takes no new file), the
// file is written in place with its old contents kept in a journal until the new ones are on
// the disk. The choice is the one careful editors make between renaming and writing in place.
#include "files/data_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/state_directory.h"

namespace varnolik {

namespace {

namespace fs = std::filesystem;

std::string reasonOf(int error) { return std::strerror(error); }

constexpr const char* READ_ONLY = "read-only";

// Writes all of the bytes at `offset` on, going on after short writes; false with errno set
// when it cannot.
bool writeAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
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

// A file size limit would otherwise kill the program in the middle of a save, with the user's
// work only in memory; ignored, the write fails with EFBIG and the save reports it.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        active_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (active_) ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ {};
    bool active_ = false;
};

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Where a chain of symbolic links ends: the path of the file that a write through `path` must
// change (it need not exist yet: a dangling link names the file to be made).
struct Resolved {
    bool ok = true;
    std::string reason;
    fs::path path;
};

Resolved followLinks(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return Resolved{true, "", path};
        std::array<char, 4096> target{};
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0) return Resolved{false, reasonOf(errno), path};
        fs::path next(std::string(target.data(), static_cast<std::size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return Resolved{false, reasonOf(ELOOP), path};
}

fs::path directoryOf(const fs::path& file) {
    fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Makes a rename (or a removal) in `directory` durable. A file system that cannot sync a
// directory at all says EINVAL; that is not a failure of the save.
WriteResult syncDirectory(const fs::path& directory, const fs::path& fileInIt) {
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 && errno == EACCES) {
        // A directory we may write in but not read cannot be opened to be synced, yet the new
        // file is in place: calling that a failure would keep asking for a save that is done.
        // The whole file system is flushed instead, through the file just written.
        int fileFd = ::open(fileInIt.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fileFd < 0) return WriteResult::success();
        int flushed = ::syncfs(fileFd);
        int error = errno;
        ::close(fileFd);
        if (flushed != 0) return WriteResult::failure(reasonOf(error));
        return WriteResult::success();
    }
    if (dirFd < 0) return WriteResult::failure(reasonOf(errno));
    int synced = ::fsync(dirFd);
    int error = errno;
    ::close(dirFd);
    if (synced != 0 && error != EINVAL) return WriteResult::failure(reasonOf(error));
    return WriteResult::success();
}

// The old file as found before a save: whether it is there, what it holds and how it is set up.
struct OldFile {
    bool exists = false;
    struct stat info {};
    std::vector<std::uint8_t> bytes;
};

// The file at `target`, read whole (it is one of ours, so small); a failure when it is there but
// cannot be read, since what cannot be read must not be replaced.
WriteResult examine(const fs::path& target, OldFile& old, std::uint64_t largest) {
    if (::lstat(target.c_str(), &old.info) != 0) {
        if (errno == ENOENT) return WriteResult::success();
        return WriteResult::failure(reasonOf(errno), true);
    }
    old.exists = true;
    if (S_ISDIR(old.info.st_mode)) return WriteResult::failure(reasonOf(EISDIR), true);
    if (!S_ISREG(old.info.st_mode)) return WriteResult::failure("not a regular file", true);
    DataFileReader reader(target, largest);
    if (reader.state() == DataFileReader::State::Missing) {
        old.exists = false;
        return WriteResult::success();
    }
    old.bytes.reserve(static_cast<std::size_t>(reader.size()));
    std::array<std::uint8_t, 65536> chunk{};
    while (reader.state() == DataFileReader::State::Open) {
        std::size_t got = reader.read(chunk);
        if (got == 0) break;
        old.bytes.insert(old.bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (reader.state() == DataFileReader::State::Unreadable)
        return WriteResult::failure(reader.reason(), true);
    return WriteResult::success();
}

// Whether this user may write the file, judged as the system would, except that a mode without
// any write permission is obeyed even by root.
WriteResult checkWritable(const fs::path& target, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) return WriteResult::failure(READ_ONLY);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EPERM) return WriteResult::failure(READ_ONLY);
        if (errno == EROFS) return WriteResult::failure(reasonOf(errno));
    }
    return WriteResult::success();
}

// The temporary file for a rename, made with the old file's mode, owner and group; -1 when it
// cannot be made so, in which case nothing of it is left.
int makeTemporary(std::string& temporary, const OldFile& old, mode_t mode) {
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    bool same = ::fchmod(fd, mode) == 0;
    if (same && old.exists) {
        struct stat fresh {};
        same = ::fstat(fd, &fresh) == 0;
        if (same && (fresh.st_uid != old.info.st_uid || fresh.st_gid != old.info.st_gid)) {
            // Only root can give a file away, and a group only to one the user is in.
            same = ::fchown(fd, old.info.st_uid, old.info.st_gid) == 0 && ::fchmod(fd, mode) == 0;
        }
    }
    if (!same) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

WriteResult writeByRename(int fd, const std::string& temporary, const fs::path& target,
                          std::span<const std::uint8_t> bytes) {
    auto fail = [&](int error, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary.c_str());
        return WriteResult::failure(reasonOf(error));
    };
    if (!writeAllAt(fd, bytes, 0)) return fail(errno, true);
    if (::fsync(fd) != 0) return fail(errno, true);
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0) return fail(errno, false);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno, false);
    // The rename is only durable once the directory itself is on the disk.
    WriteResult synced = syncDirectory(directoryOf(target), target);
    synced.written = synced.ok;
    return synced;
}

// Puts `bytes` into the open file from its start and cuts it to their length, synced.
bool overwrite(int fd, std::span<const std::uint8_t> bytes) {
    if (!writeAllAt(fd, bytes, 0)) return false;
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return false;
    return ::fsync(fd) == 0;
}

WriteResult writeInPlace(const DataDirectory& dir, std::string_view name, const fs::path& target,
                         const OldFile& old, std::span<const std::uint8_t> bytes) {
    Journal journal = beginJournal(dir, name, fs::absolute(target), old.bytes);
    if (!journal.ok) return WriteResult::failure(journal.reason);
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        endJournal(journal);
        return WriteResult::failure(reasonOf(error));
    }
    if (!overwrite(fd, bytes)) {
        int error = errno;
        // Undone from memory at once; should even that fail, the journal stays for the next start.
        if (overwrite(fd, old.bytes)) endJournal(journal);
        ::close(fd);
        return WriteResult::failure(reasonOf(error));
    }
    ::close(fd);
    endJournal(journal);
    return WriteResult::success(true);
}

}  // namespace

bool sameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string> findFileNoCase(const DataDirectory& dir, std::string_view name) {
    std::string exact(name);
    struct stat info {};
    if (::lstat((dir.path / exact).c_str(), &info) == 0) return exact;

    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(stream)) {
        if (sameNameNoCase(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

DataFileReader::DataFileReader(const DataDirectory& dir, std::string_view name, std::uint64_t largest)
    : DataFileReader(dir.path / std::string(name), largest) {}

DataFileReader::DataFileReader(const fs::path& path, std::uint64_t largest) : largest_(largest) {
    // O_NONBLOCK: a FIFO under the file's name must not hang the start-up.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        if (errno == ENOENT) return;
        fail(reasonOf(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        fail(reasonOf(errno));
    } else if (S_ISDIR(info.st_mode)) {
        fail(reasonOf(EISDIR));
    } else if (!S_ISREG(info.st_mode)) {
        fail("not a regular file");
    } else if (static_cast<std::uint64_t>(info.st_size) > largest_) {
        fail(reasonOf(EFBIG));
    } else {
        state_ = State::Open;
        size_ = static_cast<std::uint64_t>(info.st_size);
    }
}

DataFileReader::~DataFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

void DataFileReader::fail(std::string reason) {
    state_ = State::Unreadable;
    reason_ = std::move(reason);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::size_t DataFileReader::read(std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size() && state_ == State::Open) {
        if (begin_ == end_) {
            if (atEnd_) break;
            ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                fail(reasonOf(errno));
                return 0;
            }
            if (got == 0) {
                atEnd_ = true;
                break;
            }
            total_ += static_cast<std::uint64_t>(got);
            // The size was checked on opening; a file that grows past it while it is read is
            // no more ours than one that was that large to begin with.
            if (total_ > largest_) {
                fail(reasonOf(EFBIG));
                return 0;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        std::size_t take = std::min(into.size() - filled, end_ - begin_);
        std::memcpy(into.data() + filled, buffer_.data() + begin_, take);
        begin_ += take;
        filled += take;
    }
    return state_ == State::Unreadable ? 0 : filled;
}

FileContents readWholeFile(const DataDirectory& dir, std::string_view name, std::uint64_t largest) {
    FileContents contents;
    DataFileReader reader(dir, name, largest);
    contents.bytes.reserve(static_cast<std::size_t>(reader.size()));
    std::array<std::uint8_t, 65536> chunk{};
    while (reader.state() == DataFileReader::State::Open) {
        std::size_t got = reader.read(chunk);
        if (got == 0) break;
        contents.bytes.insert(contents.bytes.end(), chunk.begin(),
                              chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    contents.missing = reader.state() == DataFileReader::State::Missing;
    contents.readable = reader.state() == DataFileReader::State::Open;
    contents.reason = reader.reason();
    if (!contents.readable) contents.bytes.clear();
    return contents;
}

WriteResult writeDataFile(const DataDirectory& dir, std::string_view name,
                          std::span<const std::uint8_t> bytes, std::uint64_t largest) {
    Resolved resolved = followLinks(dir.path / std::string(name));
    if (!resolved.ok) return WriteResult::failure(resolved.reason);
    const fs::path& target = resolved.path;

    OldFile old;
    WriteResult examined = examine(target, old, largest);
    if (!examined.ok) return examined;
    if (old.exists && std::equal(old.bytes.begin(), old.bytes.end(), bytes.begin(), bytes.end()))
        return WriteResult::success();
    if (old.exists) {
        WriteResult writable = checkWritable(target, old.info);
        if (!writable.ok) return writable;
    }

    // The new file takes the old one's permissions and owner; a new name gets 0644 under the umask.
    mode_t mode = old.exists ? (old.info.st_mode & 07777) : (0644 & ~currentUmask());
    FileSizeSignalIgnored fileSizeSignal;

    // A second name of the file would keep the old contents after a rename.
    if (old.exists && old.info.st_nlink > 1) return writeInPlace(dir, name, target, old, bytes);

    const fs::path leaf = target.filename();
    std::string temporary = (directoryOf(target) / ("." + leaf.string() + ".XXXXXX")).string();
    int fd = makeTemporary(temporary, old, mode);
    if (fd < 0) {
        int error = errno;
        if (old.exists) return writeInPlace(dir, name, target, old, bytes);
        return WriteResult::failure(reasonOf(error));
    }
    return writeByRename(fd, temporary, target, bytes);
}

int removeSaveTemporaries(const DataDirectory& dir, bool (*isDataFile)(std::string_view name)) {
    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr) return 0;
    std::vector<std::string> leftOvers;
    while (dirent* entry = ::readdir(stream)) {
        std::string_view entryName = entry->d_name;
        // "." + the data file's name + "." + the six letters or digits mkostemp chose.
        constexpr std::size_t SUFFIX = 7;
        if (entryName.size() < 2 + SUFFIX || entryName[0] != '.') continue;
        std::string_view suffix = entryName.substr(entryName.size() - SUFFIX);
        if (suffix[0] != '.') continue;
        bool random = std::all_of(suffix.begin() + 1, suffix.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
        if (!random || !isDataFile(entryName.substr(1, entryName.size() - 1 - SUFFIX))) continue;
        leftOvers.emplace_back(entryName);
    }
    ::closedir(stream);
    int removed = 0;
    for (const std::string& leftOver : leftOvers) {
        fs::path path = dir.path / leftOver;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace varnolik
