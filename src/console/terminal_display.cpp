// Taking over the terminal and giving it back. start takes its steps in a fixed order (each
// below, in that order) and stop undoes them, however the program ends: by F10, a stop signal,
// exit(), an uncaught exception, or a terminal that has stopped reading. Anything that may wait
// on the terminal goes through toTerminal, so that a stop signal can leave it.
#include "console/terminal_display.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "console/terminal_signals.h"
#include "console/terminal_state.h"
#include "console/terminal_terminfo.h"

// Last: curses names its own key numbers KEY_ENTER, KEY_UP, ..., which the key codes above
// spell out too.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace varnolik {

namespace {

using namespace terminal_signals;

// Writes text to standard output, the terminal, as far as it takes it.
void writeOut(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

TerminalDisplay* activeDisplay = nullptr;
std::terminate_handler previousTerminate = nullptr;

void restoreAtExit() {
    if (activeDisplay != nullptr) activeDisplay->restore();
}

void restoreOnTerminate() {
    if (activeDisplay != nullptr) activeDisplay->restore();
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
}

}  // namespace

void TerminalDisplay::State::start(TerminalDisplay* owner) {
    readLocale();
    saveModes();
    installHandlers();
    startCurses();
    setCursesModes();
    setRawModes();
    startDecoder();
    chooseGlyphs();
    prepareGiveBack();
    registerExitHooks(owner);
    paintFirst();
}

void TerminalDisplay::State::readLocale() {
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The modes the terminal came with, for giving it back; from here on stop has work to do.
void TerminalDisplay::State::saveModes() {
    haveSaved = tcgetattr(STDIN_FILENO, &saved) == 0;
    engaged = true;
}

// Our handlers go in before curses starts, so it installs none of its own for these.
void TerminalDisplay::State::installHandlers() {
    handlers.install();
    wakeRead = handlers.wakeRead();
}

// The curses that the check (terminalProblem) started, with the entry it read, taken over onto
// the terminal. It sends nothing before the first frame: that frame enters the full-screen mode.
void TerminalDisplay::State::startCurses() {
    curses = terminal_terminfo::takePrepared();
    if (curses.screen == nullptr) {
        stop();
        throw std::runtime_error("cannot start the terminal");
    }
    set_term(curses.screen);
    terminal_terminfo::ontoTerminal(curses);
    std::string enableLines = terminal_terminfo::withoutPadding(terminal_terminfo::capability("enacs"));
    toTerminal([&enableLines] { writeOut(enableLines); });
    set_escdelay(static_cast<int>(InputDecoder::HOLD_MS));
    active = true;
}

void TerminalDisplay::State::setCursesModes() {
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    typeahead(-1);  // paint the whole frame even with keys waiting
    // Neither keypad transmit mode nor meta mode: the arrows then come in either form, which
    // the decoder knows, and Alt stays an Esc prefix instead of a high bit that would turn
    // Alt+a into a typed letter. Curses sends the keypad's reset at once, so it may wait on a
    // terminal that has stopped reading.
    toTerminal([] { keypad(stdscr, FALSE); });
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
}

// Raw mode as we want it, whatever curses chose: no signals from the keyboard, no flow
// control, no CR/NL translation, eight bits.
void TerminalDisplay::State::setRawModes() {
    struct termios modes {};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP |
                                                BRKINT | PARMRK | INPCK);
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
        modes.c_cflag |= CS8;
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }
}

// The bytes that give the terminal back without curses, and the crash restore armed with them.
void TerminalDisplay::State::prepareGiveBack() {
    using terminal_terminfo::capability;
    using terminal_terminfo::withoutPadding;
    resetBytes = withoutPadding(capability("sgr0") + capability("cnorm") + capability("rmcup"));
    if (capability("rmcup").empty()) clearAtExit = withoutPadding(capability("clear"));
    if (haveSaved) armCrashRestore(resetBytes, saved);
}

// exit() and an uncaught exception give the terminal back too.
void TerminalDisplay::State::registerExitHooks(TerminalDisplay* owner) {
    activeDisplay = owner;
    static bool hooksRegistered = false;
    if (!hooksRegistered) {
        std::atexit(restoreAtExit);
        previousTerminate = std::set_terminate(restoreOnTerminate);
        hooksRegistered = true;
    }
}

void TerminalDisplay::State::stop() {
    if (!engaged) return;
    engaged = false;
    // No signal may reach curses from here on: a Ctrl+Z typed just after F10 is ignored, and the
    // stop signals only take note by now.
    ignoreSuspendUntilExit();
    if (active) {
        active = false;
        // A terminal that takes no output within the grace time would hold endwin for ever.
        bool givenBack =
            terminalAbandoned == 0 && takesOutput(STDOUT_FILENO, TERMINAL_GRACE_MS) && toTerminal([this] {
                curs_set(1);
                endwin();
                writeOut(clearAtExit);
                if (haveSaved) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
            });
        if (!givenBack) giveBackAbandoned();
    } else if (haveSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    // After a jump out of curses its state may be half-changed: it is left for the exit to free.
    if (terminalAbandoned == 0) terminal_terminfo::end(curses);
    curses = terminal_terminfo::PreparedCurses{};
    disarmCrashRestore();
    handlers.remove();
    wakeRead = -1;
}

void TerminalDisplay::State::giveBackAbandoned() {
    terminalAbandoned = 1;
    writeWithin(STDOUT_FILENO, resetBytes + clearAtExit, nowMs() + TERMINAL_GRACE_MS);
    // At once: waiting for the output to drain would wait on the terminal again.
    if (haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

TerminalDisplay::TerminalDisplay() : state_(std::make_unique<State>()) {}

TerminalDisplay::~TerminalDisplay() { restore(); }

std::unique_ptr<TerminalDisplay> TerminalDisplay::open() {
    if (std::optional<std::string> problem = terminalProblem()) throw std::runtime_error(*problem);
    if (activeDisplay != nullptr) throw std::runtime_error("the terminal is already in use");
    std::unique_ptr<TerminalDisplay> display(new TerminalDisplay());
    display->state_->start(display.get());
    return display;
}

void TerminalDisplay::restore() {
    if (!state_) return;
    if (activeDisplay == this) activeDisplay = nullptr;
    state_->stop();
}

void reportOnStandardError(std::string_view text) {
    if (isatty(STDERR_FILENO)) {
        writeWithin(STDERR_FILENO, text, nowMs() + TERMINAL_GRACE_MS);
        return;
    }
    for (std::size_t done = 0; done < text.size();) {
        ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace varnolik
