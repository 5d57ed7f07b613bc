// The lock is an flock on the data file's own inode, which every name and every mount of it
// share. A writer that renames a new file over the name leaves the lock on the old inode, so a
// waiter, once it holds the lock, looks whether the name still leads to what it locked, and if
// not takes the new file's lock instead. A file not there yet has no inode to lock: its name
// is locked through a small lock file beside it (".sep88apt.dat.lock", the name in lower case as
// the lookup is blind to case), which the holder removes before it lets go; a waiter that then
// finds its lock file gone from the name tries again.
#include "files/write_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/file_io.h"

namespace varnolik {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Try { Locked, Busy, Failed };

Try tryLock(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return Try::Locked;
    return errno == EWOULDBLOCK ? Try::Busy : Try::Failed;
}

// A holder keeps the lock for one read-compare-write, a few milliseconds: a short pause between
// looks, growing to 20 ms, finds it free soon after it goes without a wake-up of its own.
Try lockBefore(int fd, Clock::time_point deadline) {
    long pauseMs = 1;
    for (;;) {
        Try tried = tryLock(fd);
        if (tried != Try::Busy) return tried;
        Clock::time_point now = Clock::now();
        if (now >= deadline) return Try::Busy;
        long left =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        long ms = std::max(1L, std::min(pauseMs, left));
        struct timespec pause {
            ms / 1000, (ms % 1000) * 1'000'000
        };
        ::nanosleep(&pause, nullptr);
        pauseMs = std::min(pauseMs * 2, 20L);
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the file of this name is to be made: a dangling symbolic link names the place.
fs::path whereMade(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code failed;
        fs::file_status entry = fs::symlink_status(path, failed);
        if (failed || !fs::is_symlink(entry)) return path;
        fs::path target = fs::read_symlink(path, failed);
        if (failed) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

fs::path nameLockFor(const fs::path& file) {
    std::string leaf = ".";
    leaf += file.filename().string();
    leaf += ".lock";
    std::transform(leaf.begin(), leaf.end(), leaf.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return file.parent_path() / leaf;
}

void writeHolder(int fd, std::string_view program) {
    std::string line = holderLine(program);
    // The line is only for a waiter's message; the lock is what counts.
    if (::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()))
        (void)::ftruncate(fd, static_cast<off_t>(line.size()));
}

}  // namespace

FileWriteLock::FileWriteLock(FileWriteLock&& other) noexcept
    : outcome_(other.outcome_),
      name_(std::move(other.name_)),
      holder_(std::move(other.holder_)),
      fd_(std::move(other.fd_)),
      nameLock_(std::exchange(other.nameLock_, {})) {}

FileWriteLock& FileWriteLock::operator=(FileWriteLock&& other) noexcept {
    if (this != &other) {
        release();
        outcome_ = other.outcome_;
        name_ = std::move(other.name_);
        holder_ = std::move(other.holder_);
        fd_ = std::move(other.fd_);
        nameLock_ = std::exchange(other.nameLock_, {});
    }
    return *this;
}

FileWriteLock FileWriteLock::take(const DataDirectory& dir, std::string_view name, std::string_view program,
                                  std::chrono::milliseconds wait) {
    return take(dir, name, program, wait, true);
}

FileWriteLock FileWriteLock::take(const DataDirectory& dir, std::string_view name, std::string_view program,
                                  std::chrono::milliseconds wait, bool lockAbsentName) {
    FileWriteLock lock;
    lock.name_ = std::string(name);
    const Clock::time_point deadline = Clock::now() + wait;
    // Where a file or lock cannot be had at all (a name that is not a regular file, one that
    // cannot be opened, a file system without locks, a directory that takes no new file), the
    // write it was to guard meets the same problem and says so: the lock does not stand in its
    // way.
    auto unguarded = [&lock]() -> FileWriteLock {
        lock.outcome_ = Outcome::Held;
        return std::move(lock);
    };
    // Each round ends with the lock held, or finds the file replaced, made or removed while it
    // waited and looks again; a name that changes that often for that long is taken as busy.
    for (int round = 0; round < 1000; ++round) {
        std::optional<std::string> found = findFileNoCase(dir, name);
        const fs::path path = dir.path / (found ? *found : std::string(name));
        constexpr int FLAGS = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        OwnedFd fd(::open(path.c_str(), O_RDONLY | FLAGS));
        if (!fd && errno == EACCES) fd = OwnedFd(::open(path.c_str(), O_WRONLY | FLAGS));
        if (fd) {
            struct stat locked {};
            if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return unguarded();
            Try tried = lockBefore(fd.get(), deadline);
            if (tried == Try::Failed) return unguarded();
            if (tried == Try::Busy) {
                lock.holder_ = holderOfFileLock(locked.st_dev, locked.st_ino, dir.path);
                return lock;
            }
            struct stat now {};
            if (::stat(path.c_str(), &now) == 0 && sameFile(now, locked)) {
                lock.fd_ = std::move(fd);
                lock.outcome_ = Outcome::Held;
                return lock;
            }
            continue;
        }
        if (errno != ENOENT) return unguarded();
        if (!lockAbsentName) {
            lock.outcome_ = Outcome::Absent;
            return lock;
        }

        const fs::path nameLock = nameLockFor(whereMade(path));
        OwnedFd nameFd(::open(nameLock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | FLAGS, 0644));
        struct stat held {};
        if (!nameFd || ::fstat(nameFd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return unguarded();
        Try tried = lockBefore(nameFd.get(), deadline);
        if (tried == Try::Failed) return unguarded();
        if (tried == Try::Busy) {
            lock.holder_ = readHolder(nameFd.get());
            return lock;
        }
        struct stat now {};
        if (::lstat(nameLock.c_str(), &now) != 0 || !sameFile(now, held)) continue;
        if (::stat(path.c_str(), &now) == 0 || errno != ENOENT) {
            // Made while this one waited: its own lock is the one to take.
            ::unlink(nameLock.c_str());
            continue;
        }
        writeHolder(nameFd.get(), program);
        lock.fd_ = std::move(nameFd);
        lock.nameLock_ = nameLock;
        lock.outcome_ = Outcome::Held;
        return lock;
    }
    return lock;
}

void FileWriteLock::release() noexcept {
    // The lock file goes while it is still held, so that no one takes a lock on it after.
    if (!nameLock_.empty()) ::unlink(nameLock_.c_str());
    nameLock_.clear();
    fd_.reset();
}

std::string FileWriteLock::refusal() const {
    if (outcome_ == Outcome::Held) return {};
    return name_ + " is being written by " + describeHolder(holder_);
}

}  // namespace varnolik
