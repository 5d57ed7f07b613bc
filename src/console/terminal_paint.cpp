// The painting: the cell model drawn as code-page-437 glyphs, the cursor, the notice for a
// terminal too small, and the repaint after a resize. ncurses only paints: each frame hands it
// every cell and one refresh sends those that changed, and every refresh goes through toTerminal
// so that a terminal that stopped reading cannot hold a stop signal off.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "console/plain_glyphs.h"
#include "console/terminal_state.h"
#include "text/cp437.h"

// Last: curses names its own key numbers KEY_ENTER, KEY_UP, ..., which the key codes above
// spell out too.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace varnolik {

namespace {

using namespace terminal_signals;

// 7 shows in the terminal's normal colours; a light background behind a dark foreground (0x70)
// in reverse video.
bool looksReversed(std::uint8_t attribute) { return (attribute & 0x70) != 0 && (attribute & 0x07) == 0; }

// clang-format off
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
// clang-format on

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

void TerminalDisplay::State::chooseGlyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        char32_t glyph = byte == 0 ? U' ' : CP437_TO_UNICODE[static_cast<std::size_t>(byte)];
        // A glyph this locale would not draw one column wide is left to the plain stand-in.
        wideGlyph[static_cast<std::size_t>(byte)] =
            wcwidth(static_cast<wchar_t>(glyph)) == 1 ? static_cast<wchar_t>(glyph) : 0;
    }
}

// The terminal cleared, or the notice when it is too small, before the program's first frame.
void TerminalDisplay::State::paintFirst() {
    readSize();
    werase(stdscr);
    if (tooSmall) {
        showNotice();
    } else {
        toTerminal([] { wrefresh(stdscr); });
    }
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
    chtype shown = plain.line != LineGlyph::None
                       ? lineChar(plain.line)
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

void TerminalDisplay::bell() {
    // Written at once: the bell never lands in the middle of a frame, which only present sends.
    if (state_->usable()) toTerminal([] { beep(); });
}

}  // namespace varnolik
