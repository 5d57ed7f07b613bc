// Reading the terminfo entry: whether the calendar can run on this terminal at all, its string
// capabilities and its key sequences. The entry is read once: the check starts curses on
// /dev/null, and the display takes that curses over onto the terminal. Only this file includes
// term.h, and only at its end: that header defines macros with everyday names (lines, columns,
// bell).
#include "console/terminal_terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "console/terminal_display.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Last: curses names its own key numbers KEY_ENTER, KEY_UP, ..., which the key codes above
// spell out too.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace varnolik::terminal_terminfo {

std::string capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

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

std::vector<KeySequence> terminfoKeys() {
    struct Name {
        const char* name;
        RawKey key;
    };
    // clang-format off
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
    // clang-format on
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

namespace {

// Curses started by the check and not yet taken by a display.
PreparedCurses prepared;

void release(PreparedCurses& curses) {
    if (curses.screen != nullptr) delscreen(curses.screen);
    if (curses.output != nullptr) std::fclose(curses.output);
    if (curses.input != nullptr) std::fclose(curses.input);
    curses = PreparedCurses{};
}

// Curses for the terminal type `name`, its output and input on /dev/null, and already ended
// (endwin), so that nothing it sends while it sets up reaches the terminal and its first refresh
// on the terminal is a return from the suspended state. A curses never suspended sends each
// cursor movement in a write of its own; brought back from endwin, a frame is one write.
// Curses' own handlers are kept out: the display installs its own.
PreparedCurses startOnNull(const std::string& name) {
    PreparedCurses curses;
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) curses.output = fdopen(out, "w");
    if (in >= 0) curses.input = fdopen(in, "r");
    if (curses.output == nullptr || curses.input == nullptr) {
        if (curses.output == nullptr && out >= 0) close(out);
        if (curses.input == nullptr && in >= 0) close(in);
        release(curses);
        return curses;
    }
    const std::array<int, 4> caught = {SIGINT, SIGTERM, SIGWINCH, SIGTSTP};
    std::array<struct sigaction, 4> before{};
    for (std::size_t i = 0; i < caught.size(); ++i) sigaction(caught[i], nullptr, &before[i]);
    // Curses decides at its start whether the locale is UTF-8.
    std::setlocale(LC_CTYPE, "");
    {
#if defined(__SANITIZE_ADDRESS__)
        // A newterm that fails (an unknown type) keeps what it had set up for itself, and the
        // program ends at once; that is curses' own, not a leak of ours.
        __lsan::ScopedDisabler cursesOwn;
#endif
        curses.screen = newterm(name.c_str(), curses.output, curses.input);
    }
    if (curses.screen != nullptr) {
        set_term(curses.screen);
        endwin();
    }
    for (std::size_t i = 0; i < caught.size(); ++i) sigaction(caught[i], &before[i], nullptr);
    if (curses.screen == nullptr) release(curses);
    return curses;
}

}  // namespace

PreparedCurses takePrepared() {
    PreparedCurses taken = prepared;
    prepared = PreparedCurses{};
    return taken;
}

void ontoTerminal(PreparedCurses& curses) {
    dup2(STDOUT_FILENO, fileno(curses.output));
    dup2(STDIN_FILENO, fileno(curses.input));
    // What curses took for the terminal's modes was read from /dev/null.
    def_shell_mode();
    def_prog_mode();
}

void end(PreparedCurses& curses) { release(curses); }

}  // namespace varnolik::terminal_terminfo

// Below this point only: term.h defines macros with everyday names (lines, columns, bell).
#include <term.h>

namespace varnolik {

namespace {

// Why the entry for `name` cannot drive the calendar. Only asked when curses would not start on
// it, to tell an unknown type from one that cannot place the cursor.
std::string entryProblem(const std::string& name) {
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
    return problem.value_or("the terminal type \"" + name + "\" cannot be started");
}

}  // namespace

std::optional<std::string> terminalProblem() {
    using namespace terminal_terminfo;
    if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') return "TERM is not set, so the terminal type is unknown";
    std::string name = type;
    if (prepared.screen != nullptr && prepared.name == name) return std::nullopt;
    release(prepared);
    prepared = startOnNull(name);
    if (prepared.screen != nullptr) {
        char* address = tigetstr("cup");
        if (address != nullptr && address != reinterpret_cast<char*>(-1)) {
            prepared.name = name;
            return std::nullopt;
        }
        release(prepared);
    }
    return entryProblem(name);
}

}  // namespace varnolik
