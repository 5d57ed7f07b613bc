// The printer: "LPT1" in the data directory. A regular file there is a spool that every printout
// is appended to (a printout that cannot be written whole is taken back out of it); a device or a
// named pipe is written as it is. The open never waits: a FIFO with no reader, a directory or a
// name we may not write prints nothing. A reader that vanishes mid-print must not kill us with
// SIGPIPE, nor a file size limit with SIGXFSZ, and a printer that stops taking bytes is given up
// on rather than waited for forever.
#include "printing/printer_device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "console/output_wait.h"
#include "files/file_io.h"

namespace varnolik {

namespace {

std::string problemWith(std::string_view why) {
    return std::string(PRINTER_DEVICE) + ": " + std::string(why);
}

std::string problemOf(int error) { return problemWith(errorText(error)); }

// Opens the printer for writing without waiting. -1 with errno set when it cannot be opened
// at once.
int openPrinter(const std::filesystem::path& path) {
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Nothing there yet: start a spool. O_EXCL keeps a dangling link (say to an unplugged
    // /dev/usb/lp0) from turning into a regular file wherever it points; what the user hears
    // of is the missing target, not the link standing in the way.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) errno = ENOENT;
    return fd;
}

// SIGPIPE and SIGXFSZ held back for the length of a printout, and any that it raised swallowed,
// so a reader that goes away or a file size limit ends the printout and not the calendar: the
// write fails with EPIPE or EFBIG instead. A SIGPIPE sent by another process meanwhile is a stop
// request, not the printout's: it is sent on once the printout is over. One that was already
// waiting is left for its owner.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t pending;
        sigpending(&pending);
        sigemptyset(&held_);
        for (int signal : SIGNALS) {
            if (sigismember(&pending, signal) != 1) sigaddset(&held_, signal);
        }
        sigset_t all;
        sigemptyset(&all);
        for (int signal : SIGNALS) sigaddset(&all, signal);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() {
        const timespec now{0, 0};
        bool stopRequest = false;
        siginfo_t info;
        while (sigtimedwait(&held_, &info, &now) > 0) {
            bool ours = info.si_code == SI_USER && info.si_pid == ::getpid();
            if (info.si_signo == SIGPIPE && !ours) stopRequest = true;
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
        // Queued rather than raised, so that it is not taken for the kernel's SIGPIPE of one of
        // our own writes (which comes as SI_USER from this process).
        if (stopRequest) sigqueue(::getpid(), SIGPIPE, sigval{});
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    static constexpr int SIGNALS[] = {SIGPIPE, SIGXFSZ};
    sigset_t held_{};
    sigset_t old_{};
};

struct Written {
    std::size_t count = 0;
    std::string problem;  // empty when every byte went
};

std::string stallProblem(std::chrono::milliseconds stallLimit) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stallLimit).count();
    return problemWith("not ready for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"));
}

// Writes everything, waiting while the other end is full. Gives up when the printer has taken
// nothing for `stallLimit`; a device that claims to be ready and still refuses is asked again
// only after a pause, so this never spins.
Written writeAll(int fd, std::string_view bytes, const PrinterWait& wait,
                 std::chrono::milliseconds stallLimit) {
    using Clock = std::chrono::steady_clock;
    Written out;
    auto lastProgress = Clock::now();
    bool refusedWhenReady = false;
    while (out.count < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + out.count, bytes.size() - out.count);
        if (n > 0) {
            out.count += static_cast<std::size_t>(n);
            lastProgress = Clock::now();
            refusedWhenReady = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = stallLimit -
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress);
            if (left <= std::chrono::milliseconds(0)) {
                out.problem = stallProblem(stallLimit);
                return out;
            }
            if (refusedWhenReady) std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
            OutputWait result = wait(fd, static_cast<int>(left.count()));
            if (result == OutputWait::Stopped) {
                out.problem = problemWith("stopped");
                return out;
            }
            refusedWhenReady = result == OutputWait::Ready;
            continue;  // writable, timed out, or an error: the next write or deadline tells
        }
        out.problem = problemOf(n < 0 ? errno : EIO);
        return out;
    }
    return out;
}

}  // namespace

OutputWait waitForPrinterOnly(int fd, int timeoutMs) { return waitUntilWritable(fd, timeoutMs); }

PrinterOutcome sendToPrinter(const DataDirectory& dir, std::string_view bytes, ScreenLayer& screen) {
    return sendToPrinter(dir, bytes,
                         [&screen](int fd, int timeoutMs) { return screen.waitForOutput(fd, timeoutMs); });
}

PrinterOutcome sendToPrinter(const DataDirectory& dir, std::string_view bytes, const PrinterWait& wait,
                             std::chrono::milliseconds stallLimit) {
    PrinterOutcome outcome;
    int fd = openPrinter(dir.path / PRINTER_DEVICE);
    if (fd < 0) {
        outcome.problem = problemOf(errno);
        return outcome;
    }

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        outcome.problem = problemOf(errno);
        ::close(fd);
        return outcome;
    }
    if (!(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        // A block device is a disk, not a printer.
        outcome.problem = problemWith("a disk, not a printer");
        ::close(fd);
        return outcome;
    }
    if (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) {
        // A spool whose mode forbids writing is not written, whoever we run as.
        outcome.problem = problemOf(EACCES);
        ::close(fd);
        return outcome;
    }

    SignalsHeld held;
    Written written = writeAll(fd, bytes, wait, stallLimit);
    // A spool is synced while the append can still be taken back: a close that fails later
    // (on a network file system, say) then loses nothing that was said to be printed.
    if (S_ISREG(info.st_mode) && written.problem.empty() && ::fsync(fd) != 0)
        written.problem = problemOf(errno);
    if (S_ISREG(info.st_mode) && !written.problem.empty()) {
        // A spool is left as it was when the printout does not fit.
        int ignored = ::ftruncate(fd, info.st_size);
        (void)ignored;
        written.count = 0;
    }
    if (::close(fd) != 0 && errno != EINTR && written.problem.empty()) written.problem = problemOf(errno);
    outcome.kept = written.count;
    outcome.problem = written.problem;
    return outcome;
}

}  // namespace varnolik
