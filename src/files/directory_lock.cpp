// The locks that keep a second calendar, or a second import or sync, out of a directory. A lock
// file is never removed: removing it would let a third copy lock a fresh file of the same name
// while the first still holds the old one. What it holds besides the lock is only the holder's
// line (process id and program), for the second copy's message; it is opened without following
// a link and never truncated on open, so no name planted there can make us write into some
// other file.
#include "files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "files/file_io.h"

namespace varnolik {

namespace {

// O_NONBLOCK: a FIFO planted under the name must not hang the start-up; O_NOFOLLOW: nor may a
// symbolic link make us write our process id into some other file.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

constexpr const char* CANNOT_GUARD = "cannot guard this directory against a second copy: ";

enum class Try { Locked, Busy, Failed };

Try lockExclusively(int fd, int& error) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return Try::Locked;
    error = errno;
    return errno == EWOULDBLOCK ? Try::Busy : Try::Failed;
}

// The path as the user would look for it: whole, from the root.
std::string shownPath(const std::filesystem::path& path) {
    std::error_code failed;
    std::filesystem::path whole = std::filesystem::absolute(path, failed);
    return (failed ? path : whole.lexically_normal()).string();
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Written over what an earlier holder left, then cut to length, so the file never reads empty
// while this copy holds it.
void writeHolder(int fd, std::string_view program) {
    std::string text = holderLine(program);
    ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    // The line is only for the other copy's message; the lock is what counts.
    if (written == static_cast<ssize_t>(text.size())) (void)::ftruncate(fd, static_cast<off_t>(text.size()));
}

// Why a lock file that could be opened cannot guard the directory; "" when it can.
std::string unfitLockFile(int fd, const std::string& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::string(CANNOT_GUARD) + "cannot examine " + shown + ": " + errorText(errno);
    if (!S_ISREG(info.st_mode)) return std::string(CANNOT_GUARD) + shown + " is " + kindOf(info.st_mode);
    if (info.st_nlink != 1)
        return std::string(CANNOT_GUARD) + shown + " has " + std::to_string(info.st_nlink) +
               " links (other names for the same file)";
    return "";
}

// Why a lock file that could not be opened leaves the directory unguarded; "" when the
// directory's own lock guards the run alone (there is no lock file, and none can be made).
std::string missingLockFile(const std::filesystem::path& path, const std::string& shown, int openError,
                            int createError, Try dirLock, int dirError) {
    struct stat entry {};
    if (openError == ENOENT && ::lstat(path.c_str(), &entry) != 0) {
        if (dirLock != Try::Failed) return "";
        std::string line =
            std::string(CANNOT_GUARD) + "cannot create " + shown + ": " + errorText(createError);
        // dirError 0: the run takes no lock on the directory (the companion's).
        if (dirError != 0) line += ", and the directory cannot be locked: " + errorText(dirError);
        return line;
    }
    if (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
        return std::string(CANNOT_GUARD) + shown + " is a symbolic link";
    return std::string(CANNOT_GUARD) + "cannot open " + shown + ": " + errorText(openError);
}

// The holder writes its id just after it takes the lock; it is given a moment to do so.
LockHolder waitForHolder(int fd) {
    for (int attempt = 0; fd >= 0 && attempt < 50; ++attempt) {
        if (LockHolder holder = readHolder(fd); holder.pid) return holder;
        struct timespec pause {
            0, 10'000'000
        };
        ::nanosleep(&pause, nullptr);
    }
    return {};
}

}  // namespace

InstanceLock InstanceLock::take(const DataDirectory& dir, RunLock kind, std::string_view program) {
    InstanceLock lock;
    lock.kind_ = kind;
    const std::filesystem::path path =
        dir.path / (kind == RunLock::Calendar ? LOCK_FILE : COMPANION_LOCK_FILE);
    const std::string shown = shownPath(path);

    // The directory's own lock needs only that we may read the directory. It is the calendar's:
    // a companion run beside the calendar must not meet it.
    int dirError = 0;
    Try dirLock = Try::Failed;
    if (kind == RunLock::Calendar) {
        lock.dirFd_ = OwnedFd(::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (lock.dirFd_) {
            dirLock = lockExclusively(lock.dirFd_.get(), dirError);
        } else {
            dirError = errno;
        }
    }

    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | OPEN_FLAGS, 0644);
    int createError = fd < 0 ? errno : 0;
    if (fd < 0) {
        // A directory we may not write in: a lock file someone left there still guards it.
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | OPEN_FLAGS);
    }
    int openError = errno;
    lock.fd_ = OwnedFd(fd);
    Try fileLock = Try::Failed;
    int fileError = 0;
    lock.problem_ = fd < 0 ? missingLockFile(path, shown, openError, createError, dirLock, dirError)
                           : unfitLockFile(fd, shown);
    if (!lock.problem_.empty()) {
        lock.release();
        return lock;
    }
    if (fd >= 0) fileLock = lockExclusively(fd, fileError);

    if (dirLock == Try::Busy || fileLock == Try::Busy) {
        lock.outcome_ = Outcome::HeldElsewhere;
        lock.holder_ = waitForHolder(fd);
        lock.release();
        return lock;
    }
    if (fd >= 0 && fileLock == Try::Failed) {
        // A file system without locks: the lock file cannot guard the directory.
        lock.problem_ = std::string(CANNOT_GUARD) + "cannot lock " + shown + ": " + errorText(fileError);
        lock.release();
        return lock;
    }
    if (fileLock == Try::Locked && writable) writeHolder(fd, program);
    lock.outcome_ = Outcome::Held;
    return lock;
}

void InstanceLock::release() noexcept {
    fd_.reset();
    dirFd_.reset();
}

std::string InstanceLock::refusal() const {
    switch (outcome_) {
        case Outcome::Held:
            return {};
        case Outcome::Refused:
            return problem_;
        case Outcome::HeldElsewhere:
            break;
    }
    if (kind_ == RunLock::Companion) {
        const std::string who = holder_.program.empty() ? "another import or sync" : holder_.program;
        std::string line = who + " is already at work in this directory";
        if (holder_.pid) line += " (process " + std::to_string(*holder_.pid) + ")";
        return line;
    }
    std::string line = "already running in this directory";
    if (holder_.pid) line += " (process " + std::to_string(*holder_.pid) + ")";
    return line;
}

}  // namespace varnolik
