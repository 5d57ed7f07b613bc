// Reading and writing the calendar's data files. A save never leaves a file half-written: the
// bytes go to a temporary file beside the target, are synced, and only then renamed over the
// old name; on any failure the old file stays exactly as it was and the temporary one goes.
#include "files/data_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnolik {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

// Writes all of the bytes, going on after short writes; false with errno set when it cannot.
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

FileContents readWholeFile(const DataDirectory& dir, std::string_view name) {
    FileContents contents;
    // O_NONBLOCK: a FIFO under the file's name must not hang the start-up.
    int fd = ::open((dir.path / std::string(name)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return contents;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return contents;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + 4096);
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return contents;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    contents.readable = true;
    contents.bytes = std::move(bytes);
    return contents;
}

WriteResult writeFileAtomically(const DataDirectory& dir, std::string_view name,
                                std::span<const std::uint8_t> bytes) {
    const std::string target = (dir.path / std::string(name)).string();
    std::string temporary = (dir.path / ("." + std::string(name) + ".XXXXXX")).string();

    // The new file takes the old one's permissions and owner; a new name gets 0644 under the umask.
    struct stat old {};
    bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    mode_t mode = replacing ? (old.st_mode & 07777) : (0644 & ~currentUmask());

    FileSizeSignalIgnored fileSizeSignal;
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return WriteResult{false, reasonOf(errno)};

    auto fail = [&](int error, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary.c_str());
        return WriteResult{false, reasonOf(error)};
    };

    if (::fchmod(fd, mode) != 0) return fail(errno, true);
    if (replacing) {
        struct stat fresh {};
        if (::fstat(fd, &fresh) == 0 && (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid)) {
            // Only root can give a file away; for anyone else the new file is simply theirs.
            if (::fchown(fd, old.st_uid, old.st_gid) == 0) ::fchmod(fd, mode);
        }
    }
    if (!writeAll(fd, bytes)) return fail(errno, true);
    if (::fsync(fd) != 0) return fail(errno, true);
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0) return fail(errno, false);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno, false);

    // The rename is only durable once the directory itself is on the disk. A file system that
    // cannot sync a directory at all says EINVAL; that is not a failure of this save.
    int dirFd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 && errno == EACCES) {
        // A directory we may write in but not read cannot be opened to be synced, yet the new
        // file is in place: calling that a failure would keep asking for a save that is done.
        // The whole file system is flushed instead, through the file just written.
        int fileFd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fileFd < 0) return WriteResult{};
        int flushed = ::syncfs(fileFd);
        int error = errno;
        ::close(fileFd);
        if (flushed != 0) return WriteResult{false, reasonOf(error)};
        return WriteResult{};
    }
    if (dirFd < 0) return WriteResult{false, reasonOf(errno)};
    int synced = ::fsync(dirFd);
    int error = errno;
    ::close(dirFd);
    if (synced != 0 && error != EINVAL) return WriteResult{false, reasonOf(error)};
    return WriteResult{};
}

}  // namespace varnolik
