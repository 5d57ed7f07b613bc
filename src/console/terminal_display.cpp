// The terminal backend: the one file that includes curses. Keys are read from standard input by
// our own code and decoded without curses' help; waiting blocks in poll() on the terminal and
// a self-pipe that the signal handlers write to, so the program uses no CPU while idle. ncurses
// only paints: each present hands it every cell, and one refresh sends those that changed.
#include "console/terminal_display.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
// curses names its own key numbers KEY_ENTER, KEY_UP, ...: from here on the calendar's key
// codes are written as numbers.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/input_decoder.h"
#include "console/output_wait.h"
#include "console/plain_glyphs.h"
#include "console/terminal_signals.h"

namespace varnolik {

namespace {

using namespace terminal_signals;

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

// A terminfo string capability, or empty when the terminal has none.
std::string capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

// Drops the $<..> padding a terminfo string may carry, for writing it without tputs.
std::string withoutPadding(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            std::size_t end = text.find('>', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The keys as this terminal's terminfo entry gives them. The Ctrl forms have extended names
// whose numbers differ from one entry to the next, so they are looked up by name.
std::vector<KeySequence> terminfoKeys() {
    struct Name {
        const char* name;
        RawKey key;
    };
    const Name names[] = {
        {"kcuu1", {0, scan::UP}},        {"kcud1", {0, scan::DOWN}},     {"kcub1", {0, scan::LEFT}},
        {"kcuf1", {0, scan::RIGHT}},     {"khome", {0, scan::HOME}},     {"kend", {0, scan::END}},
        {"kpp", {0, scan::PGUP}},        {"knp", {0, scan::PGDN}},       {"kich1", {0, scan::INS}},
        {"kdch1", {0, scan::DEL}},       {"kf1", {0, scan::F1}},         {"kf2", {0, scan::F2}},
        {"kf3", {0, scan::F3}},          {"kf4", {0, scan::F4}},         {"kf5", {0, scan::F5}},
        {"kf6", {0, scan::F6}},          {"kf7", {0, scan::F7}},         {"kf8", {0, scan::F8}},
        {"kf9", {0, scan::F9}},          {"kf10", {0, scan::F10}},       {"kLFT5", {0, scan::CTRL_LEFT}},
        {"kRIT5", {0, scan::CTRL_RIGHT}}, {"kHOM5", {0, scan::CTRL_HOME}}, {"kEND5", {0, scan::CTRL_END}},
        {"kent", {13, 0}},               {"kbs", {8, 0}},  // Enter and Backspace
    };
    std::vector<KeySequence> keys;
    for (const Name& entry : names) {
        std::string bytes = capability(entry.name);
        if (bytes.empty()) continue;
        // A single byte is an ordinary key already; only Backspace may claim one (8 or 127).
        if (bytes.size() == 1 && entry.key != RawKey{8, 0}) continue;
        keys.push_back({bytes, entry.key});
    }
    return keys;
}

// 7 shows in the terminal's normal colours; a light background behind a dark foreground (0x70)
// in reverse video.
bool looksReversed(std::uint8_t attribute) {
    return (attribute & 0x70) != 0 && (attribute & 0x07) == 0;
}

chtype lineChar(LineGlyph line) {
    switch (line) {
        case LineGlyph::Vertical: return ACS_VLINE;
        case LineGlyph::Horizontal: return ACS_HLINE;
        case LineGlyph::TopLeft: return ACS_ULCORNER;
        case LineGlyph::TopRight: return ACS_URCORNER;
        case LineGlyph::BottomLeft: return ACS_LLCORNER;
        case LineGlyph::BottomRight: return ACS_LRCORNER;
        case LineGlyph::TeeRight: return ACS_LTEE;
        case LineGlyph::TeeLeft: return ACS_RTEE;
        case LineGlyph::TeeDown: return ACS_TTEE;
        case LineGlyph::TeeUp: return ACS_BTEE;
        case LineGlyph::Cross: return ACS_PLUS;
        case LineGlyph::Shade: return ACS_CKBOARD;
        case LineGlyph::Block: return ACS_BLOCK;
        case LineGlyph::None: break;
    }
    return ' ';
}

// A line broken between words to rows of at most `columns`; empty when a word is too long.
// A size ("80 x 25") stays on one row: its blanks are held as 1 until the rows are made.
std::vector<std::string> wrapWords(const std::string& text, int columns) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (static_cast<int>(word.size()) > columns) return {};
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > columns) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    for (std::string& row : lines) std::replace(row.begin(), row.end(), '\1', ' ');
    return lines;
}

// The notice, fitted to the terminal: the whole sentence on one row when it fits, else broken
// between words, else a shorter form of it.
std::vector<std::string> sizeNotice(int columns, int rows) {
    auto size = [](int width, int height) {
        return std::to_string(width) + "\1x\1" + std::to_string(height);
    };
    const std::string need = size(SCREEN_COLUMNS, SCREEN_ROWS);
    const std::string forms[] = {
        "varnolik needs a terminal of " + need + "; this one is " + size(columns, rows),
        "varnolik needs " + need + "; this is " + size(columns, rows),
        "needs " + need,
        need,
        std::to_string(SCREEN_COLUMNS) + "x" + std::to_string(SCREEN_ROWS),
    };
    for (const std::string& form : forms) {
        std::vector<std::string> lines = wrapWords(form, columns);
        if (!lines.empty() && static_cast<int>(lines.size()) <= rows) return lines;
    }
    return {};
}

}  // namespace

struct TerminalDisplay::State {
    SCREEN* screen = nullptr;
    bool engaged = false;  // between start and stop: handlers, pipe, saved modes
    bool active = false;   // curses is running
    bool utf8 = false;
    struct termios saved {};
    bool haveSaved = false;
    SignalHandlers handlers;
    int wakeRead = -1;  // the handlers' self-pipe

    std::unique_ptr<InputDecoder> decoder;
    std::array<wchar_t, 256> wideGlyph{};

    int rows = 0;
    int columns = 0;
    bool tooSmall = false;
    bool noticeShown = false;
    bool hasModel = false;
    ScreenModel model{};
    int cursorVisibility = -1;  // what curs_set was last told; -1 when unknown
    // Written after endwin on a terminal with no alternate screen (the Linux console): the
    // calendar's exit clears the screen, and without this its last frame would stay there.
    std::string clearAtExit;
    // What ends the full-screen mode (attributes, cursor, alternate screen), for giving back a
    // terminal that curses can no longer be trusted with.
    std::string resetBytes;
    // The decoder's clock: milliseconds spent waiting in poll(), so the hold after an Esc
    // counts only time spent listening. Keys typed ahead wait in the terminal while earlier
    // ones are handled, and a sequence cut in two by a read must not fall apart because the
    // program was busy before it read the rest.
    std::int64_t listenedMs = 0;

    void start(TerminalDisplay* owner);
    void stop();
    void giveBackAbandoned();
    bool usable() const { return active && terminalAbandoned == 0; }
    void readSize();
    void paint();
    void putCell(int row, int column, const Cell& cell);
    void showNotice();
    void onResized();
    bool wait(int timeoutMs, int output = -1);
    void show(const ScreenModel& shown, bool evenWithKeysWaiting);
    void readInput();
    void hangUp();
    void throwIfStopped() const {
        if (stopSignal != 0) throw StopRequested{stopSignal};
    }
    bool keyReady() const { return !tooSmall && decoder->hasKey(); }
};

void TerminalDisplay::State::start(TerminalDisplay* owner) {
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    haveSaved = tcgetattr(STDIN_FILENO, &saved) == 0;
    engaged = true;

    // Our handlers go in before curses starts, so it installs none of its own for these.
    handlers.install();
    wakeRead = handlers.wakeRead();

    set_escdelay(static_cast<int>(InputDecoder::HOLD_MS));
    // A terminal that has stopped reading may hold even these first writes; a stop signal then
    // leaves them like any other.
    toTerminal([this] { screen = newterm(nullptr, stdout, stdin); });
    if (screen == nullptr) {
        stop();
        throw std::runtime_error("cannot start the terminal");
    }
    set_term(screen);
    active = true;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    typeahead(-1);  // paint the whole frame even with keys waiting
    // Neither keypad transmit mode nor meta mode: the arrows then come in either form, which
    // the decoder knows, and Alt stays an Esc prefix instead of a high bit that would turn
    // Alt+a into a typed letter.
    keypad(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);

    // Raw mode as we want it, whatever curses chose: no signals from the keyboard, no flow
    // control, no CR/NL translation, eight bits.
    struct termios modes {};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                                 PARMRK | INPCK);
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
        modes.c_cflag |= CS8;
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }
    // Until its screen has been left once, ncurses takes it for one not yet set up and sends
    // each cursor movement on its own, a dozen writes for one frame. Left now, before anything
    // is drawn, it comes back at the first refresh below, and from then on a frame is one write.
    toTerminal([] { endwin(); });

    decoder = std::make_unique<InputDecoder>(utf8, terminfoKeys());
    for (int byte = 0; byte < 256; ++byte) {
        char32_t glyph = byte == 0 ? U' ' : CP437_TO_UNICODE[static_cast<std::size_t>(byte)];
        // A glyph this locale would not draw one column wide is left to the plain stand-in.
        wideGlyph[static_cast<std::size_t>(byte)] =
            wcwidth(static_cast<wchar_t>(glyph)) == 1 ? static_cast<wchar_t>(glyph) : 0;
    }

    resetBytes = withoutPadding(capability("sgr0") + capability("cnorm") + capability("rmcup"));
    if (capability("rmcup").empty()) clearAtExit = withoutPadding(capability("clear"));
    if (haveSaved) armCrashRestore(resetBytes, saved);

    activeDisplay = owner;
    static bool hooksRegistered = false;
    if (!hooksRegistered) {
        std::atexit(restoreAtExit);
        previousTerminate = std::set_terminate(restoreOnTerminate);
        hooksRegistered = true;
    }

    readSize();
    werase(stdscr);
    if (tooSmall) {
        showNotice();
    } else {
        toTerminal([] { wrefresh(stdscr); });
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
        bool givenBack = terminalAbandoned == 0 && takesOutput(STDOUT_FILENO, TERMINAL_GRACE_MS) &&
                         toTerminal([this] {
                             curs_set(1);
                             endwin();
                             for (std::size_t done = 0; done < clearAtExit.size();) {
                                 ssize_t written = write(STDOUT_FILENO, clearAtExit.data() + done,
                                                         clearAtExit.size() - done);
                                 if (written <= 0) break;
                                 done += static_cast<std::size_t>(written);
                             }
                             if (haveSaved) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
                         });
        if (!givenBack) giveBackAbandoned();
    } else if (haveSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    // After a jump out of curses its state may be half-changed: it is left for the exit to free.
    if (screen != nullptr && terminalAbandoned == 0) delscreen(screen);
    screen = nullptr;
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

void TerminalDisplay::State::readSize() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    } else {
        rows = LINES;
        columns = COLS;
    }
    if (rows != LINES || columns != COLS) resizeterm(rows, columns);
    tooSmall = rows < SCREEN_ROWS || columns < SCREEN_COLUMNS;
}

void TerminalDisplay::State::showNotice() {
    werase(stdscr);
    std::vector<std::string> notice = sizeNotice(columns, rows);
    for (std::size_t row = 0; row < notice.size(); ++row) {
        mvwaddnstr(stdscr, static_cast<int>(row), 0, notice[row].c_str(), columns);
    }
    toTerminal([this] {
        if (curs_set(0) != ERR) cursorVisibility = 0;
        wrefresh(stdscr);
    });
    noticeShown = true;
}

void TerminalDisplay::State::putCell(int row, int column, const Cell& cell) {
    attr_t attributes = looksReversed(cell.attribute) ? A_REVERSE : A_NORMAL;
    wchar_t glyph = utf8 ? wideGlyph[cell.character] : 0;
    if (glyph != 0) {
        wchar_t text[2] = {glyph, L'\0'};
        cchar_t wide;
        setcchar(&wide, text, attributes, 0, nullptr);
        mvwadd_wch(stdscr, row, column, &wide);
        return;
    }
    PlainGlyph plain = plainGlyph(cell.character);
    chtype shown = plain.line != LineGlyph::None ? lineChar(plain.line)
                                                 : static_cast<chtype>(static_cast<unsigned char>(plain.ascii));
    mvwaddch(stdscr, row, column, shown | attributes);
}

void TerminalDisplay::State::paint() {
    if (tooSmall) {
        if (!noticeShown) showNotice();
        return;
    }
    if (noticeShown) {
        werase(stdscr);
        noticeShown = false;
    }
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            // Every cell into stdscr: the refresh sends only the ones that changed.
            putCell(row, column, model.cells[row][column]);
        }
    }
    // The cursor goes to the model's cursor after everything else of the frame, hidden or not:
    // a braille display or a screen reader follows it. A cursor to be hidden goes before the
    // frame and one to be shown after it, so it is never seen anywhere but where it rests.
    int visibility = model.cursorShape == CursorShape::Hidden ? 0 : 1;
    bool change = visibility != cursorVisibility;
    toTerminal([this, visibility, change] {
        if (change && visibility == 0 && curs_set(0) != ERR) cursorVisibility = 0;
        wmove(stdscr, model.cursorRow, model.cursorColumn);
        wrefresh(stdscr);
        if (change && visibility == 1 && curs_set(1) != ERR) cursorVisibility = 1;
    });
}

void TerminalDisplay::State::onResized() {
    if (!usable()) return;
    readSize();
    // Everything again from a cleared terminal: what it showed before the resize is unknown.
    clearok(curscr, TRUE);
    werase(stdscr);
    noticeShown = false;
    cursorVisibility = -1;
    if (hasModel || tooSmall) {
        paint();
    } else {
        toTerminal([] { wrefresh(stdscr); });
    }
}

void TerminalDisplay::State::hangUp() {
    // The terminal is gone: the same as being told so by SIGHUP.
    if (stopSignal == 0) stopSignal = SIGHUP;
}

void TerminalDisplay::State::readInput() {
    char buffer[4096];
    ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count > 0) {
        decoder->feed(std::string_view(buffer, static_cast<std::size_t>(count)), listenedMs);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        hangUp();
    }
}

// Waits up to timeoutMs (-1: without limit) for input, a signal or a resize, and takes in
// whatever came. With an output file it also waits for that to take bytes, and says whether
// it can.
bool TerminalDisplay::State::wait(int timeoutMs, int output) {
    struct pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}, {output, POLLOUT, 0}};
    std::int64_t before = nowMs();
    int ready = poll(fds, output >= 0 ? 3 : 2, timeoutMs);
    listenedMs += nowMs() - before;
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

TerminalDisplay::TerminalDisplay() : state_(std::make_unique<State>()) {}

TerminalDisplay::~TerminalDisplay() { restore(); }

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

void TerminalDisplay::State::show(const ScreenModel& shown, bool evenWithKeysWaiting) {
    if (!usable()) return;
    model = shown;
    hasModel = true;
    if (resized) {
        // A resize came while the program was busy: repaint everything at the new size.
        resized = 0;
        onResized();
        return;
    }
    // With keys typed ahead this frame would be out of date at once: it is painted, with
    // whatever those keys change, when the program next finds no key waiting.
    if (!evenWithKeysWaiting && keyReady()) return;
    paint();
}

void TerminalDisplay::present(const ScreenModel& model) { state_->show(model, false); }

void TerminalDisplay::presentNow(const ScreenModel& model) { state_->show(model, true); }

RawKey TerminalDisplay::waitKey() {
    State& s = *state_;
    if (!s.active) throw StopRequested{SIGHUP};
    for (;;) {
        s.throwIfStopped();
        if (s.keyReady()) return *s.decoder->take();
        int timeout = -1;
        if (std::optional<std::int64_t> deadline = s.decoder->deadline()) {
            timeout = static_cast<int>(std::max<std::int64_t>(0, *deadline - s.listenedMs));
        }
        s.wait(timeout);
    }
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
        bool ready = s.wait(timeoutMs < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, end - nowMs())), fd);
        if (stopSignal != 0) return OutputWait::Stopped;
        if (ready) return OutputWait::Ready;
        if (timeoutMs >= 0 && nowMs() >= end) return OutputWait::TimedOut;
    }
}

void TerminalDisplay::bell() {
    // Written at once: the bell never lands in the middle of a frame, which only present sends.
    if (state_->usable()) toTerminal([] { beep(); });
}

}  // namespace varnolik

// Below this point only: term.h defines macros with everyday names (lines, columns, bell).
#include <term.h>

namespace varnolik {

std::optional<std::string> terminalProblem() {
    if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') return "TERM is not set, so the terminal type is unknown";
    std::string name = type;
    // Look the entry up without disturbing one that may be in use.
    TERMINAL* previous = cur_term;
    int status = 0;
    std::optional<std::string> problem;
    if (setupterm(name.c_str(), STDOUT_FILENO, &status) != OK) {
        problem = "the terminal type \"" + name + "\" is not known to terminfo";
    } else {
        char* address = tigetstr("cup");
        if (address == nullptr || address == reinterpret_cast<char*>(-1)) {
            problem = "the terminal type \"" + name + "\" cannot place the cursor";
        }
        del_curterm(cur_term);
    }
    set_curterm(previous);
    return problem;
}

}  // namespace varnolik
