// The lock that keeps a second calendar out of a directory one is already running in. The lock
// file is never removed: removing it would let a third copy lock a fresh file of the same name
// while the first still holds the old one. What it holds besides the lock is only the holder's
// process id, for the second copy's message.
#include "files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace varnolik {

namespace {

// O_NONBLOCK: a FIFO planted under the name must not hang the start-up; O_NOFOLLOW: nor may a
// symbolic link make us write our process id into some other file.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// The process id the file holds: decimal digits ended by a line feed, so a number still being
// written is not taken for a whole one.
std::optional<pid_t> readHolder(int fd) {
    char text[32];
    ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got <= 0) return std::nullopt;
    long value = 0;
    ssize_t i = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7fffffffL) return std::nullopt;
    }
    if (i == 0 || i >= got || text[i] != '\n' || value == 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

void writeHolder(int fd) {
    std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0) return;
    ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    (void)written;  // the id is only for the other copy's message; the lock is what counts
}

}  // namespace

InstanceLock InstanceLock::take(const DataDirectory& dir) {
    InstanceLock lock;
    const std::string path = (dir.path / LOCK_FILE).string();
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | OPEN_FLAGS, 0644);
    if (fd < 0) {
        // A directory we may not write in: a lock file someone left there still guards it.
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | OPEN_FLAGS);
    }
    if (fd < 0) return lock;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return lock;
    }

    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        if (writable) writeHolder(fd);
        lock.outcome_ = Outcome::Held;
        lock.fd_ = fd;
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        // A file system without locks: nothing can guard the directory.
        ::close(fd);
        return lock;
    }

    lock.outcome_ = Outcome::HeldElsewhere;
    // The holder writes its id just after it takes the lock; give it a moment to do so.
    for (int attempt = 0; attempt < 50 && !lock.holder_; ++attempt) {
        lock.holder_ = readHolder(fd);
        if (!lock.holder_) {
            struct timespec pause {
                0, 10'000'000
            };
            ::nanosleep(&pause, nullptr);
        }
    }
    ::close(fd);
    return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : outcome_(other.outcome_), fd_(std::exchange(other.fd_, -1)), holder_(other.holder_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        outcome_ = other.outcome_;
        fd_ = std::exchange(other.fd_, -1);
        holder_ = other.holder_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    // Closing the last descriptor of the file drops the lock.
    if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::refusal() const {
    std::string line = "already running in this directory";
    if (holder_) line += " (process " + std::to_string(*holder_) + ")";
    return line;
}

}  // namespace varnolik
