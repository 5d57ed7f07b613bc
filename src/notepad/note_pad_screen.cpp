// The note pad screen: a double frame with the title and page number, the page's 15 lines
// numbered 1 to 15 on every page, and three rows of key help. The bar covers the 70 text
// columns of one row and wraps from row 15 back to row 1; PgUp and PgDn wrap between pages 1
// and 4 and put the bar on row 1. The screen always opens on page 1. The hidden cursor rests on
// the first character of the bar's line, and moves with it.
#include "notepad/note_pad_screen.h"

#include <optional>
#include <string>

#include "console/line_edit.h"
#include "text/cp437.h"

namespace varnolik {

namespace {

constexpr int TEXT_COLUMN_OFFSET = 4;  // text byte i is in column i + 4
constexpr int MESSAGE_ROW = 20;
constexpr int HELP_ROW = 22;

int lineNumber(const NotePadView& view, int row) { return (view.page - 1) * NOTE_ROWS_PER_PAGE + row; }

void border(ScreenLayer& screen, std::uint8_t left, std::uint8_t fill, std::uint8_t right) {
    screen.printText("%c", left);
    for (int i = 0; i < 75; ++i) screen.printText("%c", fill);
    screen.printText("%c\n", right);
}

// A line's 70 text cells of page row `row` (screen row row + 2) in currentAttribute, each byte
// drawn as its glyph.
void paintLineCells(const NoteLine& line, int row, ScreenLayer& screen) {
    for (int i = 1; i <= NOTE_TEXT_WIDTH; ++i) {
        screen.setCursor(row + 2, i + TEXT_COLUMN_OFFSET);
        screen.writeCell(line.text(i));
    }
}

void cursorToNoteBar(const NotePadView& view, ScreenLayer& screen) {
    screen.setCursor(view.barRow + 2, 1 + TEXT_COLUMN_OFFSET);
}

// The page's lines painted again from the pad, the bar where it was; the frame, row 20 and the
// hidden cursor are left as they are.
void repaintNotePage(const NotePad& pad, const NotePadView& view, ScreenLayer& screen) {
    const int row = screen.cursorRow();
    const int column = screen.cursorColumn();
    for (int r = 1; r <= NOTE_ROWS_PER_PAGE; ++r) {
        screen.currentAttribute = r == view.barRow ? ATTR_REVERSE : ATTR_NORMAL;
        paintLineCells(pad.lines[lineNumber(view, r)], r, screen);
    }
    screen.currentAttribute = ATTR_NORMAL;
    screen.setCursor(row, column);
}

}  // namespace

void drawNotePadScreen(const NotePad& pad, const NotePadView& view, ScreenLayer& screen) {
    screen.currentAttribute = ATTR_NORMAL;
    screen.clearScreen();
    screen.cursorOff();
    screen.setCursor(0, 0);

    border(screen, box::DOUBLE_TOP_LEFT, box::DOUBLE_HORIZONTAL, box::DOUBLE_TOP_RIGHT);
    screen.printText("%c                          NOTE PAD        ", box::DOUBLE_VERTICAL);
    screen.printText("                     Page %d of 4 %c\n", view.page, box::DOUBLE_VERTICAL);
    border(screen, box::DOUBLE_LEFT_SINGLE, box::SINGLE_HORIZONTAL, box::DOUBLE_RIGHT_SINGLE);
    for (int r = 1; r <= NOTE_ROWS_PER_PAGE; ++r) {
        screen.printText("%c%2d. ", box::DOUBLE_VERTICAL, r);
        // A note's bytes are drawn as glyphs: a loaded byte 7, 8, 10 or 13 must not ring the bell
        // or move the cursor and break the frame, as console output would make it. The cells
        // were just cleared to the normal attribute, which is currentAttribute here too.
        paintLineCells(pad.lines[lineNumber(view, r)], r, screen);
        screen.setCursor(r + 2, NOTE_TEXT_WIDTH + TEXT_COLUMN_OFFSET + 1);
        screen.printText(" %c\n", box::DOUBLE_VERTICAL);
    }
    border(screen, box::DOUBLE_BOTTOM_LEFT, box::DOUBLE_HORIZONTAL, box::DOUBLE_BOTTOM_RIGHT);

    screen.setCursor(HELP_ROW, 0);
    screen.printText("<PgUp> Last Page        <PgDn> Next Page       <Ins> Add Note\n");
    screen.printText("<Del> Erase Note        <Esc> Quit             <Return> End Note\n");
    screen.printText("<SpaceBar> Move Bar     <F5> Print Notes       <BackSpace>");
    screen.printText(" Delete a Character");
}

void showNoteBar(const NotePad& pad, const NotePadView& view, ScreenLayer& screen) {
    screen.currentAttribute = ATTR_REVERSE;
    paintLineCells(pad.lines[lineNumber(view, view.barRow)], view.barRow, screen);
    screen.currentAttribute = ATTR_NORMAL;
    cursorToNoteBar(view, screen);
}

void hideNoteBar(const NotePad& pad, const NotePadView& view, ScreenLayer& screen) {
    screen.currentAttribute = ATTR_NORMAL;
    paintLineCells(pad.lines[lineNumber(view, view.barRow)], view.barRow, screen);
}

void insertNote(NotePad& pad, const NotePadView& view, ScreenLayer& screen) {
    NoteLine& line = pad.lines[lineNumber(view, view.barRow)];
    // The old text stays, to be overtyped.
    line.flag() = SLOT_IN_USE;
    line.terminator() = RECORD_TERMINATOR;
    editLine(line.text(), view.barRow + 2, 1 + TEXT_COLUMN_OFFSET, screen);
}

void eraseNote(NotePad& pad, const NotePadView& view, ScreenLayer& screen) {
    NoteLine& line = pad.lines[lineNumber(view, view.barRow)];
    line.blank();
    // Console output keeps the cells' attribute: the erased row still shows the bar.
    for (int i = 1; i <= NOTE_TEXT_WIDTH; ++i) {
        screen.setCursor(view.barRow + 2, i + TEXT_COLUMN_OFFSET);
        screen.printText("%c", line.text(i));
    }
    cursorToNoteBar(view, screen);
}

void showNotePadMessage(NotePadView& view, ScreenLayer& screen, std::string_view message) {
    showMessageLine(view.message, MESSAGE_ROW, screen, message);
}

void dispatchNoteKey(NotePad& pad, NotePadView& view, ScreenLayer& screen, const NotePadPrinter& print,
                     KeyCode key) {
    clearNotePadMessage(view, screen);
    switch (key) {
        case KEY_ESC:
            break;
        case KEY_SPACE:
            hideNoteBar(pad, view, screen);
            view.barRow = view.barRow >= NOTE_ROWS_PER_PAGE ? 1 : view.barRow + 1;
            showNoteBar(pad, view, screen);
            break;
        case KEY_PGUP:
            view.page = view.page == 1 ? NOTE_PAGES : view.page - 1;
            view.barRow = 1;
            drawNotePadScreen(pad, view, screen);
            showNoteBar(pad, view, screen);
            break;
        case KEY_PGDN:
            view.page = view.page == NOTE_PAGES ? 1 : view.page + 1;
            view.barRow = 1;
            drawNotePadScreen(pad, view, screen);
            showNoteBar(pad, view, screen);
            break;
        case KEY_INS:
            insertNote(pad, view, screen);
            break;
        case KEY_DEL:
            eraseNote(pad, view, screen);
            break;
        case KEY_F5: {
            // The screen is on the terminal before the printer gets anything; a printer that
            // fails says so on row 20, and the note pad goes on as it was.
            screen.presentNow();
            std::string failure = print(pad, screen);
            if (!failure.empty()) showNotePadMessage(view, screen, failure);
            break;
        }
        default:
            screen.beep();
            break;
    }
}

void clearNotePadMessage(NotePadView& view, ScreenLayer& screen) {
    clearMessageLine(view.message, MESSAGE_ROW, screen);
}

void runNotePad(NotePad& pad, NotePadView& view, ScreenLayer& screen, const NotePadPrinter& print,
                const NotePadIdle& idle, const NotePadWatch& watch) {
    view.page = 1;
    view.barRow = 1;
    view.message.shown = false;
    drawNotePadScreen(pad, view, screen);
    showNoteBar(pad, view, screen);
    // A notepad.dat that is there but cannot be read is said on the blank row under the frame
    // until the first key: the empty pad is not what the file holds.
    if (pad.fileUnreadable) showNotePadMessage(view, screen, pad.readProblem);
    for (;;) {
        if (idle && !screen.keyTypedAhead()) {
            std::string failure = idle();
            if (!failure.empty()) showNotePadMessage(view, screen, failure);
        }
        std::optional<KeyCode> key = screen.readKeyOrReadable(watch.changed ? watch.descriptor : -1);
        if (!key) {
            // Another program wrote the pad: the page shows what it holds now.
            NotePadTake took = watch.changed();
            if (took.changed) repaintNotePage(pad, view, screen);
            if (!took.message.empty()) showNotePadMessage(view, screen, took.message);
            continue;
        }
        clearNotePadMessage(view, screen);
        dispatchNoteKey(pad, view, screen, print, *key);
        if (*key == KEY_ESC) break;
    }
}

}  // namespace varnolik
