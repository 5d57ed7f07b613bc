// The keys: read from standard input by our own code and decoded by the InputDecoder, never by
// curses. Every wait blocks in poll() on the terminal and the self-pipe that the signal
// handlers write to, so the program uses no processor while idle; the decoder's clock counts
// only the time spent listening.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string_view>

#include "console/output_wait.h"
#include "console/terminal_state.h"
#include "console/terminal_terminfo.h"

namespace varnolik {

using namespace terminal_signals;

void TerminalDisplay::State::startDecoder() {
    decoder = std::make_unique<InputDecoder>(utf8, terminal_terminfo::terminfoKeys());
    // Raw mode is set by now: what waits in the queue was typed before it.
    int waiting = 0;
    if (haveSaved && (saved.c_iflag & ICRNL) != 0 && ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 &&
        waiting > 0)
        cookedBytes = static_cast<std::size_t>(waiting);
}

void TerminalDisplay::State::hangUp() {
    // The terminal is gone: the same as being told so by SIGHUP.
    if (stopSignal == 0) stopSignal = SIGHUP;
}

void TerminalDisplay::State::readInput() {
    char buffer[4096];
    ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count > 0) {
        // Typed ahead of raw mode, Enter came as a line feed; it is still Enter.
        std::size_t cooked = std::min(cookedBytes, static_cast<std::size_t>(count));
        std::replace(buffer, buffer + cooked, '\n', '\r');
        cookedBytes -= cooked;
        decoder->feed(std::string_view(buffer, static_cast<std::size_t>(count)), listenedMs);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        hangUp();
    }
}

// Waits up to timeoutMs (-1: without limit) for input, a signal or a resize, and takes in
// whatever came. With an output file it also waits for that to take bytes, and says whether
// it can; with a watched descriptor, for that to be readable, noted in watchedReady. poll()
// leaves a negative descriptor alone, so one array serves every wait.
bool TerminalDisplay::State::wait(int timeoutMs, int output, int watched) {
    struct pollfd fds[4] = {
        {STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}, {output, POLLOUT, 0}, {watched, POLLIN, 0}};
    std::int64_t before = nowMs();
    int ready = poll(fds, watched >= 0 ? 4 : output >= 0 ? 3 : 2, timeoutMs);
    listenedMs += nowMs() - before;
    watchedReady = watched >= 0 && ready > 0 && fds[3].revents != 0;
    if (ready > 0) {
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (resized) {
            resized = 0;
            onResized();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            readInput();
        } else if (fds[0].revents & POLLNVAL) {
            hangUp();
        }
    }
    decoder->expire(listenedMs);
    return output >= 0 && ready > 0 && fds[2].revents != 0;
}

RawKey TerminalDisplay::waitKey() {
    for (;;) {
        if (std::optional<RawKey> key = waitKeyOrReadable(-1)) return *key;
    }
}

std::optional<RawKey> TerminalDisplay::waitKeyOrReadable(int watched) {
    State& s = *state_;
    if (!s.active) throw StopRequested{SIGHUP};
    for (;;) {
        s.throwIfStopped();
        if (s.keyReady()) return *s.decoder->take();
        int timeout = -1;
        if (std::optional<std::int64_t> deadline = s.decoder->deadline()) {
            timeout = static_cast<int>(std::max<std::int64_t>(0, *deadline - s.listenedMs));
        }
        s.wait(timeout, -1, watched);
        // A key that came with it goes first; the watched descriptor stays readable for the
        // next wait.
        s.throwIfStopped();
        if (s.keyReady()) return *s.decoder->take();
        if (s.watchedReady) return std::nullopt;
    }
}

bool TerminalDisplay::keyTypedAhead() {
    State& s = *state_;
    if (!s.active || stopSignal != 0) return true;
    // Whatever the terminal already holds is taken in, without waiting for more.
    s.wait(0);
    return stopSignal != 0 || s.decoder->hasKey() || s.decoder->deadline().has_value();
}

// The printer's wait. Listening to the terminal the while, the decoder's clock runs on, so an
// Esc typed during a long print is told from an Alt+key by the real gap after it.
OutputWait TerminalDisplay::waitForOutput(int fd, int timeoutMs) {
    State& s = *state_;
    if (!s.usable()) return waitUntilWritable(fd, timeoutMs);
    // -1 waits without limit, as poll() does.
    const std::int64_t end = nowMs() + timeoutMs;
    for (;;) {
        if (stopSignal != 0) return OutputWait::Stopped;
        bool ready =
            s.wait(timeoutMs < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, end - nowMs())), fd);
        if (stopSignal != 0) return OutputWait::Stopped;
        if (ready) return OutputWait::Ready;
        if (timeoutMs >= 0 && nowMs() >= end) return OutputWait::TimedOut;
    }
}

}  // namespace varnolik
