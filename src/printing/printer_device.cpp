// The printer: "LPT1" in the data directory. A regular file there is a spool that every printout
// is appended to (a printout that cannot be written whole is taken back out of it); a device or a
// named pipe is written as it is. The open never waits: a FIFO with no reader, a directory or a
// name we may not write prints nothing. A reader that vanishes mid-print must not kill us with
// SIGPIPE, and a printer that stops taking bytes is given up on rather than waited for forever.
#include "printing/printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace varnolik {

namespace {

// Opens the printer for writing without waiting. -1 when it cannot be opened at once.
int openPrinter(const std::filesystem::path& path) {
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Nothing there yet: start a spool. O_EXCL keeps a dangling link (say to an unplugged
    // /dev/usb/lp0) from turning into a regular file wherever it points.
    return ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
}

// SIGPIPE held back for the length of a write to a pipe, and one raised by it swallowed, so a
// reader that goes away ends the printout and not the calendar.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &old_);
    }
    ~SigpipeHeld() {
        if (!wasPending_) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            const timespec now{0, 0};
            while (sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t old_{};
    bool wasPending_ = false;
};

// Writes everything, waiting in poll while the other end is full. Gives up when the printer
// has taken nothing for `stallLimit`; a device that claims to be ready and still refuses is
// asked again only after a pause, so this never spins.
bool writeAll(int fd, std::string_view bytes, std::chrono::milliseconds stallLimit) {
    using Clock = std::chrono::steady_clock;
    std::size_t done = 0;
    auto lastProgress = Clock::now();
    bool refusedWhenReady = false;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            lastProgress = Clock::now();
            refusedWhenReady = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = stallLimit -
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress);
            if (left <= std::chrono::milliseconds(0)) return false;
            if (refusedWhenReady) std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
            pollfd waitFor{fd, POLLOUT, 0};
            int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return false;
            refusedWhenReady = ready > 0;
            continue;  // writable, timed out, or an error: the next write or deadline tells
        }
        return false;
    }
    return true;
}

}  // namespace

bool sendToPrinter(const DataDirectory& dir, std::string_view bytes) {
    return sendToPrinter(dir, bytes, PRINTER_STALL_LIMIT);
}

bool sendToPrinter(const DataDirectory& dir, std::string_view bytes, std::chrono::milliseconds stallLimit) {
    int fd = openPrinter(dir.path / PRINTER_DEVICE);
    if (fd < 0) return false;

    struct stat info {};
    if (::fstat(fd, &info) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        // A block device is a disk, not a printer.
        ::close(fd);
        return false;
    }

    bool written;
    if (S_ISREG(info.st_mode)) {
        // A spool: appended to, and left as it was when the printout does not fit.
        off_t before = info.st_size;
        written = writeAll(fd, bytes, stallLimit);
        if (!written) {
            int ignored = ::ftruncate(fd, before);
            (void)ignored;
        }
    } else {
        SigpipeHeld held;
        written = writeAll(fd, bytes, stallLimit);
    }
    if (::close(fd) != 0 && errno != EINTR) written = false;
    return written;
}

}  // namespace varnolik
