// A file descriptor with one owner, closed when the owner goes. Linux releases a descriptor even
// when close reports an error, so a close is never retried; a caller that must know whether the
// last write-back failed calls close() itself and looks at what it says.
#pragma once

#include <utility>

namespace varnolik {

class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept;
    // Closes it now: 0, or the errno of a failed close (the descriptor is gone either way).
    int close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace varnolik
