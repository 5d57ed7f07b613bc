// The handlers themselves, and the writes that give a stalled terminal only a short while.
#include "console/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace varnolik::terminal_signals {

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t resized = 0;
sigjmp_buf terminalEscape;
volatile std::sig_atomic_t terminalWaitArmed = 0;
volatile std::sig_atomic_t terminalAbandoned = 0;

namespace {

// What else the handlers may touch: the write end of the self-pipe and our own id.
volatile std::sig_atomic_t wakeFd = -1;
volatile std::sig_atomic_t ownPid = 0;

// Stored before the flag that arms them is set.
volatile std::sig_atomic_t crashRestoreArmed = 0;
struct termios crashTermios;
char crashBytes[256];
std::size_t crashLength = 0;

// Each ends the run as SIGTERM does: the work saved, the terminal given back, status 128 + its
// number. SIGTSTP, SIGTTIN and SIGTTOU cannot come from the keyboard while it runs (the
// terminal sends no signals), and from outside they keep their usual meaning.
constexpr int STOP_SIGNALS[] = {SIGHUP,  SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGPIPE};
// The program's own faults: the terminal is restored, and nothing is saved from memory that
// may be corrupt.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void wake() {
    int fd = wakeFd;
    if (fd >= 0) {
        char byte = 1;
        ssize_t written = write(fd, &byte, 1);
        (void)written;  // a full pipe already holds a wake-up
    }
}

void onStopSignal(int signalNumber, siginfo_t* info, void*) {
    int savedErrno = errno;
    // A SIGPIPE that the kernel sent for one of our own writes: the terminal is gone.
    if (signalNumber == SIGPIPE && info != nullptr && info->si_code == SI_USER && info->si_pid == ownPid) {
        signalNumber = SIGHUP;
    }
    if (stopSignal == 0) stopSignal = signalNumber;
    wake();
    if (terminalWaitArmed) {
        struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
        if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
            // The terminal takes output: the frame is done in a moment and the stop is seen at
            // the next key wait. Should the write block again, this handler looks once more in
            // a second (SIGALRM is one of the stop signals).
            alarm(1);
        } else {
            terminalWaitArmed = 0;
            terminalAbandoned = 1;
            siglongjmp(terminalEscape, 1);
        }
    }
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    resized = 1;
    wake();
    errno = savedErrno;
}

void onCrash(int signalNumber) {
    if (crashRestoreArmed) {
        std::atomic_signal_fence(std::memory_order_acquire);
        // Through a description of its own that does not block: a terminal that stopped
        // reading must not hold a crashed program for ever.
        int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        ssize_t written = write(own >= 0 ? own : STDOUT_FILENO, crashBytes, crashLength);
        (void)written;
        if (own >= 0) close(own);
        tcsetattr(STDIN_FILENO, TCSANOW, &crashTermios);
    }
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void SignalHandlers::install() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe for signals");
    wakeRead_ = OwnedFd(fds[0]);
    wakeWrite_ = OwnedFd(fds[1]);
    stopSignal = 0;
    resized = 0;
    terminalAbandoned = 0;
    ownPid = static_cast<std::sig_atomic_t>(getpid());
    wakeFd = wakeWrite_.get();

    struct sigaction action {};
    // One handler at a time: a second stop signal waits until the first one's jump is done.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : STOP_SIGNALS) sigaddset(&action.sa_mask, signalNumber);
    sigaddset(&action.sa_mask, SIGWINCH);
    // Restarted, so a read or write elsewhere in the program never sees EINTR; poll() is woken
    // by the self-pipe whatever the flag says, and a wait on the terminal is left by the jump.
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    action.sa_sigaction = onStopSignal;
    for (int signalNumber : STOP_SIGNALS) sigaction(signalNumber, &action, nullptr);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, &oldResize_);
    struct sigaction crash {};
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    crash.sa_handler = onCrash;
    static_assert(std::size(CRASH_SIGNALS) == std::size(decltype(oldCrash_){}));
    for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i)
        sigaction(CRASH_SIGNALS[i], &crash, &oldCrash_[i]);
    installed_ = true;
}

void SignalHandlers::remove() {
    if (!installed_) return;
    installed_ = false;
    sigaction(SIGWINCH, &oldResize_, nullptr);
    for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i)
        sigaction(CRASH_SIGNALS[i], &oldCrash_[i], nullptr);
    wakeFd = -1;
    wakeRead_.reset();
    wakeWrite_.reset();
}

void ignoreSuspendUntilExit() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTSTP, &ignore, nullptr);
}

void armCrashRestore(std::string_view bytes, const struct termios& modes) {
    if (bytes.size() > sizeof crashBytes) return;
    crashRestoreArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(crashBytes, bytes.data(), bytes.size());
    crashLength = bytes.size();
    crashTermios = modes;
    // The handler reads the bytes and the modes only once it has seen the flag.
    std::atomic_signal_fence(std::memory_order_release);
    crashRestoreArmed = 1;
}

void disarmCrashRestore() { crashRestoreArmed = 0; }

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool takesOutput(int fd, int timeoutMs) {
    std::int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        struct pollfd ready = {fd, POLLOUT, 0};
        int left = static_cast<int>(std::max<std::int64_t>(0, deadline - nowMs()));
        int got = poll(&ready, 1, left);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 && (ready.revents & POLLOUT) != 0;
    }
}

void writeWithin(int fd, std::string_view text, std::int64_t deadline) {
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    OwnedFd own(open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    int out = own ? own.get() : fd;
    std::size_t done = 0;
    while (done < text.size()) {
        int left = static_cast<int>(deadline - nowMs());
        if (left <= 0 || !takesOutput(out, left)) break;
        // On the shared description the write blocks until all of it is taken: small pieces.
        std::size_t piece = own ? text.size() - done : std::min<std::size_t>(16, text.size() - done);
        ssize_t written = write(out, text.data() + done, piece);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
}

}  // namespace varnolik::terminal_signals
