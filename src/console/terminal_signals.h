// The terminal backend's signals, apart from curses: what the handlers may touch, the stop
// signals that end a run, the crash restore of the terminal, the self-pipe that wakes the key
// wait, and output to a terminal that may have stopped reading. Only the terminal backend
// includes this.
#pragma once

#include <setjmp.h>
#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/descriptor.h"

namespace varnolik::terminal_signals {

// Set by the handlers, read by the key wait: the first stop signal's number, and whether the
// terminal's size changed.
extern volatile std::sig_atomic_t stopSignal;
extern volatile std::sig_atomic_t resized;

// While the program waits on a terminal that takes no output (a frame, the bell, giving the
// terminal back), a stop signal leaves that wait through this jump: a terminal that stopped
// reading must not keep the program from saving and ending. curses is never called again after
// such a jump, and terminalAbandoned says so. A frame that is only being written is left to
// finish.
extern sigjmp_buf terminalEscape;
extern volatile std::sig_atomic_t terminalWaitArmed;
extern volatile std::sig_atomic_t terminalAbandoned;

// How long the terminal is given to take the bytes that give it back, and the report after
// them, once it has stopped reading.
inline constexpr int TERMINAL_GRACE_MS = 500;

// The handlers of a run: the stop signals, SIGWINCH and the program's own faults, and the
// self-pipe the first two write to so that poll() wakes.
class SignalHandlers {
public:
    // Throws std::runtime_error when the pipe cannot be made.
    void install();
    // SIGWINCH and the crash signals get their old handlers back. The stop signals keep theirs,
    // which from now on only takes note: a signal that comes after the terminal is given back
    // (Ctrl+C typed as the program ends) changes nothing, and the run ends as it was going to.
    void remove();
    // The read end of the self-pipe, for poll().
    int wakeRead() const { return wakeRead_.get(); }

private:
    OwnedFd wakeRead_;
    OwnedFd wakeWrite_;
    struct sigaction oldResize_ {};
    struct sigaction oldCrash_[5]{};
    bool installed_ = false;
};

// endwin turns the terminal's signal keys back on, and curses' own SIGTSTP handler would then
// run on the state delscreen frees: from this call until the program ends, Ctrl+Z is ignored.
void ignoreSuspendUntilExit();

// For a crash: the bytes that end the full-screen mode and the terminal's modes, written from
// the handler of the fault's signal before the default action ends the program.
void armCrashRestore(std::string_view bytes, const struct termios& modes);
void disarmCrashRestore();

std::int64_t nowMs();

// Whether the terminal on fd takes output within timeoutMs.
bool takesOutput(int fd, int timeoutMs);

// Writes text to fd, giving a terminal that has stopped reading no longer than until deadline
// (a nowMs value). The terminal is opened again for this, with a description of its own that
// does not block, so that no flag changes on the one the shell shares.
void writeWithin(int fd, std::string_view text, std::int64_t deadline);

// Runs output that may have to wait on the terminal. False when a stop signal left it (or
// left an earlier one): curses may then be half-way through its work, and is not called again.
// Nothing here may be left to clean up by the jump: the output is plain curses calls.
template <class Output>
[[gnu::noinline]] bool toTerminal(Output&& output) {
    if (terminalAbandoned) return false;
    if (sigsetjmp(terminalEscape, 1) != 0) return false;
    terminalWaitArmed = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    output();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    terminalWaitArmed = 0;
    return terminalAbandoned == 0;
}

}  // namespace varnolik::terminal_signals
