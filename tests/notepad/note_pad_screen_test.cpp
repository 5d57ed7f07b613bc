// The note pad screen driven through its key loop: the frame and the page's lines row by row,
// the bar's wrap, the page turns, Ins, Del, F5 and the keys that only beep.
#include "notepad/note_pad_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_display.h"
#include "notepad/note_pad.h"
#include "printing/notepad_printout.h"
#include "printing/printer_device.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::attrRowsAre;
using testing::RowExpectations;
using testing::rowsAre;
using testing::TempDir;

// Drives the note pad screen with scripted keys on a MemoryDisplay and checks the resulting screen
// model, the pad and the view. Most tests queue keys and checks first and then call run, which
// returns at Esc; a check placed between keys sees the screen at that point. The tests of
// meaningless keys and of messages call dispatchNoteKey directly, so they can look at the state
// after each key. The fixture's view outlives a run, which lets one test reopen the screen where
// it was left.
std::string repeat(const std::string& glyph, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += glyph;
    return out;
}

// The frame is 77 columns wide. The 75 inside are two for the row number, two for the dot and
// blank, 70 for text and one blank before the right edge.
const std::string TOP = "╔" + repeat("═", 75) + "╗";
const std::string RULE = "╟" + repeat("─", 75) + "╢";
const std::string BOTTOM = "╚" + repeat("═", 75) + "╝";
const std::string HELP_1 = "<PgUp> Last Page        <PgDn> Next Page       <Ins> Add Note";
const std::string HELP_2 = "<Del> Erase Note        <Esc> Quit             <Return> End Note";
const std::string HELP_3 = "<SpaceBar> Move Bar     <F5> Print Notes       <BackSpace> Delete a Character";
// Columns 0 to 4, the frame and the number, stay normal; the 70 text columns from column 5 on are
// in reverse.
const std::string BAR = "....." + std::string(70, 'R');

// 26 + 8 + 29 + 12 columns fill the 75 inside the frame.
std::string titleRow(int page) {
    return "║" + std::string(26, ' ') + "NOTE PAD" + std::string(29, ' ') + "Page " + std::to_string(page) +
           " of 4 ║";
}

// Row r of a page: its number, the 70 text columns, the frame.
std::string lineRow(int r, const std::string& text) {
    // One-digit numbers get a leading blank so that the text starts in column 5 on every row.
    std::string number = r < 10 ? " " + std::to_string(r) : std::to_string(r);
    std::size_t glyphs = 0;
    // Counts each UTF-8 character once by skipping continuation bytes, which have the form
    // 10xxxxxx. The text \"a•b◙c♪d◘e\" is 17 bytes but 9 characters, so 61 blanks follow it, not
    // 53.
    for (unsigned char c : text) glyphs += (c & 0xC0) != 0x80;
    std::string field = text + std::string(70 - glyphs, ' ');
    return "║" + number + ". " + field + " ║";
}

// The bar on page row r (screen row r + 2) and no other reverse video on the screen.
RowExpectations barOnRow(int r) {
    RowExpectations rows;
    // Gives every screen row an expectation, an empty one for rows without the bar, so a bar left
    // behind on its former row is caught too.
    for (int row = 0; row < SCREEN_ROWS; ++row) rows.emplace_back(row, row == r + 2 ? BAR : "");
    return rows;
}

void setText(NoteLine& line, const std::string& text) {
    line.flag() = SLOT_IN_USE;
    // Fills all 70 columns: a short text is followed by blanks and anything past column 70 is
    // dropped.
    for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) line.text(i) = i <= text.size() ? text[i - 1] : ' ';
}

class NotePadScreenTest : public ::testing::Test {
protected:
    NotePadScreenTest() { clearNotePad(pad); }

    // Runs the screen over the scripted keys; the script must end with Esc.
    void run() { runNotePad(pad, view, screen, print); }

    const ScreenModel& shown() const { return screen.model(); }

    // Must stay declared before screen, which is constructed from it; members are initialised in
    // the order of declaration.
    MemoryDisplay display;
    ScreenLayer screen{display};
    NotePad pad;
    NotePadView view;
    TempDir dir;
    // F5 prints to LPT1 in the test's own directory, as the calendar gives the screen its printer.
    NotePadPrinter print = [this](const NotePad& printed, ScreenLayer& shown) {
        return printNotePad(printed, shown, dir.data());
    };
};

TEST_F(NotePadScreenTest, EmptyPageRowByRow) {
    // The key is queued before run because the loop takes its input from the script.
    display.pushKey(KEY_ESC);
    run();
    RowExpectations rows{{0, TOP}, {1, titleRow(1)}, {2, RULE}};
    // Page row r is drawn on screen row r + 2, below the top edge, the title and the rule, so the
    // 15 lines fill screen rows 3 to 17.
    for (int r = 1; r <= 15; ++r) rows.emplace_back(r + 2, lineRow(r, ""));
    rows.insert(rows.end(),
                {{18, BOTTOM}, {19, ""}, {20, ""}, {21, ""}, {22, HELP_1}, {23, HELP_2}, {24, HELP_3}});
    EXPECT_TRUE(rowsAre(shown(), rows));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(1)));
    EXPECT_FALSE(screen.cursorVisible());
    EXPECT_EQ(display.bells(), 0);
}

TEST_F(NotePadScreenTest, FilledPageShowsEachLineInItsRow) {
    // Exactly 70 characters with two different halves, so a lost column, a shift or an overrun
    // into the frame would show.
    const std::string full = std::string(35, 'x') + std::string(35, 'y');
    setText(pad.lines[1], "Call the printer man about the ribbon");
    setText(pad.lines[9], "Order paper");
    setText(pad.lines[15], full);
    setText(pad.lines[16], "page two, not shown");
    display.pushKey(KEY_ESC);
    run();
    RowExpectations rows{{1, titleRow(1)}};
    for (int r = 1; r <= 15; ++r) {
        std::string text = r == 1    ? "Call the printer man about the ribbon"
                           : r == 9  ? "Order paper"
                           : r == 15 ? full
                                     : "";
        rows.emplace_back(r + 2, lineRow(r, text));
    }
    rows.emplace_back(18, BOTTOM);
    EXPECT_TRUE(rowsAre(shown(), rows));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(1)));
}

TEST_F(NotePadScreenTest, SpaceMovesTheBarAndWrapsFromRow15ToRow1) {
    setText(pad.lines[15], "last row");
    // Fourteen moves take the bar from row 1 to row 15; the one after the check wraps it to row 1.
    for (int i = 0; i < 14; ++i) display.pushKey(KEY_SPACE);
    display.pushCheck([](const ScreenModel& m) { EXPECT_TRUE(attrRowsAre(m, barOnRow(15))); });
    display.pushKeys({KEY_SPACE, KEY_ESC});
    run();
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(1)));
    // Once the bar has left, row 15 must still show its text.
    EXPECT_TRUE(rowsAre(shown(), {{1, titleRow(1)}, {17, lineRow(15, "last row")}}));
    EXPECT_EQ(view.page, 1);
    EXPECT_EQ(view.barRow, 1);
    EXPECT_EQ(display.bells(), 0);
}

TEST_F(NotePadScreenTest, PageKeysWrapAndPutTheBarOnRow1) {
    setText(pad.lines[46], "first of page four");
    setText(pad.lines[1], "first of page one");
    // From row 3 of page 1, PgUp shows page 4; from row 2 there, PgDn shows page 1.
    display.pushKeys({KEY_SPACE, KEY_SPACE, KEY_PGUP});
    display.pushCheck([](const ScreenModel& m) {
        EXPECT_TRUE(rowsAre(m, {{1, titleRow(4)}, {3, lineRow(1, "first of page four")}}));
        EXPECT_TRUE(attrRowsAre(m, barOnRow(1)));
    });
    // Moves the bar off row 1 first, so that finding it there after PgDn proves the page turn put
    // it back.
    display.pushKeys({KEY_SPACE, KEY_PGDN});
    display.pushCheck([](const ScreenModel& m) {
        EXPECT_TRUE(rowsAre(m, {{1, titleRow(1)}, {3, lineRow(1, "first of page one")}}));
        EXPECT_TRUE(attrRowsAre(m, barOnRow(1)));
    });
    display.pushKey(KEY_ESC);
    run();
    EXPECT_EQ(display.bells(), 0);
}

TEST_F(NotePadScreenTest, PageTwoShowsLines16To30NumberedFrom1) {
    for (int n = 15; n <= 31; ++n) setText(pad.lines[n], "line " + std::to_string(n));
    display.pushKeys({KEY_PGDN, KEY_ESC});
    run();
    RowExpectations rows{{1, titleRow(2)}};
    for (int r = 1; r <= 15; ++r) rows.emplace_back(r + 2, lineRow(r, "line " + std::to_string(15 + r)));
    EXPECT_TRUE(rowsAre(shown(), rows));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(1)));
}

TEST_F(NotePadScreenTest, DelErasesTheBarsLineAndTheBarStays) {
    setText(pad.lines[2], "to be erased");
    pad.savedImage = notePadFileBytes(pad);  // as if loaded so
    display.pushKeys({KEY_DEL});             // row 1 is blank already
    display.pushCheck([&](const ScreenModel& m) {
        EXPECT_TRUE(rowsAre(m, {{3, lineRow(1, "")}}));
        EXPECT_TRUE(attrRowsAre(m, barOnRow(1)));
        EXPECT_FALSE(notePadHasUnsavedChanges(pad)) << "erasing a blank line changes nothing to save";
    });
    display.pushKeys({KEY_SPACE, KEY_DEL, KEY_ESC});
    run();
    EXPECT_TRUE(rowsAre(shown(), {{3, lineRow(1, "")}, {4, lineRow(2, "")}}));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(2)));
    EXPECT_FALSE(pad.lines[1].inUse());
    EXPECT_FALSE(pad.lines[2].inUse());
    // An erased line has 32 in byte 0, its flag, and keeps 13 in byte 71, its terminator; the 70
    // text bytes lie between them.
    EXPECT_EQ(pad.lines[2].bytes[0], 32);
    EXPECT_EQ(pad.lines[2].bytes[71], 13);
    EXPECT_TRUE(notePadHasUnsavedChanges(pad));
    EXPECT_EQ(display.bells(), 0);
}

TEST_F(NotePadScreenTest, InsThenEnterOnAnEmptyRowPutsItInUseUnderTheBar) {
    display.pushKeys({KEY_SPACE, KEY_INS});
    display.pushCheck([](const ScreenModel& m) {
        EXPECT_EQ(m.cursorShape, CursorShape::Underline);
        // The bar is on page row 2, so entry begins on screen row 2 + 2 = 4, in the first text
        // column.
        EXPECT_EQ(m.cursorRow, 4);
        EXPECT_EQ(m.cursorColumn, 5);
    });
    display.pushKeys({KEY_ENTER, KEY_ESC});
    run();
    // Enter with nothing typed is enough to put the line in use, so a save will write it as a
    // record of blanks.
    EXPECT_TRUE(pad.lines[2].inUse());
    for (int i = 1; i <= 70; ++i) EXPECT_EQ(pad.lines[2].text(i), ' ');
    EXPECT_TRUE(notePadHasUnsavedChanges(pad));
    EXPECT_EQ(view.page, 1);
    EXPECT_EQ(view.barRow, 2);
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(2)));
    EXPECT_FALSE(screen.cursorVisible());
}

TEST_F(NotePadScreenTest, InsTypesIntoTheBarsLineOnItsPage) {
    setText(pad.lines[18], "an old note that runs longer");
    display.pushKeys({KEY_PGDN, KEY_SPACE, KEY_SPACE, KEY_INS});
    display.typeText("New note");
    display.pushKeys({KEY_ENTER, KEY_ESC});
    run();
    EXPECT_TRUE(rowsAre(shown(), {{5, lineRow(3, "New note")}}));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(3)));
    std::string text;
    for (int i = 1; i <= 70; ++i) text += static_cast<char>(pad.lines[18].text(i));
    // Entry replaces the whole line: 8 typed characters and 62 blanks, with nothing of the old
    // note behind them.
    EXPECT_EQ(text, "New note" + std::string(62, ' '));
}

TEST_F(NotePadScreenTest, OpensOnPage1WithTheBarOnRow1WhereverItWasLeft) {
    display.pushKeys({KEY_PGDN, KEY_PGDN, KEY_SPACE, KEY_SPACE, KEY_ESC});
    run();
    EXPECT_TRUE(rowsAre(shown(), {{1, titleRow(3)}}));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(3))) << "Esc leaves the note pad on the screen";

    // The same view goes into a second run while it still says page 3, row 3; opening the screen
    // must reset it.
    display.pushKey(KEY_ESC);
    run();
    EXPECT_EQ(view.page, 1);
    EXPECT_EQ(view.barRow, 1);
    EXPECT_TRUE(rowsAre(shown(), {{1, titleRow(1)}}));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(1)));
}

TEST_F(NotePadScreenTest, KeysWithNoMeaningHereBeepAndChangeNothing) {
    setText(pad.lines[1], "unchanged");
    // One run up to Esc draws the screen and sets the view, giving the state that the keys below
    // are compared with.
    display.pushKey(KEY_ESC);
    run();
    const ScreenModel before = shown();
    const NotePad padBefore = pad;

    // Enter and Backspace have a meaning only while a note is being typed; at the bar they are
    // unknown keys like the rest.
    const KeyCode keys[] = {KEY_ENTER, KEY_BACKSPACE, KEY_LEFT, KEY_RIGHT, KEY_UP,      KEY_DOWN,
                            'a',       KEY_F1,        KEY_F10,  KEY_HOME,  KEY_UNLISTED};
    for (KeyCode key : keys) {
        SCOPED_TRACE("key " + std::to_string(key));
        // The bell count keeps growing through the loop, so each key is measured against the count
        // just before it.
        int bells = display.bells();
        dispatchNoteKey(pad, view, screen, print, key);
        EXPECT_EQ(display.bells(), bells + 1);
        EXPECT_TRUE(screen.model().cells == before.cells);
        for (int n = 1; n <= NOTE_LINES; ++n) EXPECT_EQ(pad.lines[n].bytes, padBefore.lines[n].bytes) << n;
        EXPECT_EQ(view.page, 1);
        EXPECT_EQ(view.barRow, 1);
    }
}

TEST_F(NotePadScreenTest, F5PrintsAndLeavesTheScreenAsItWas) {
    setText(pad.lines[20], "printed though never saved");
    display.pushKeys({KEY_PGDN, KEY_SPACE});
    display.pushCheck([&](const ScreenModel& m) {
        ScreenModel copy = m;
        // The same screen is checked again after F5.
        display.pushCheck([copy](const ScreenModel& after) { EXPECT_TRUE(after.cells == copy.cells); });
    });
    display.pushKeys({KEY_F5, KEY_ESC});
    run();
    EXPECT_EQ(view.page, 2);
    EXPECT_EQ(view.barRow, 2);
    // The printer is a file in the test's own directory, named after the device.
    std::optional<testing::Bytes> spool = dir.read(PRINTER_DEVICE);
    ASSERT_TRUE(spool.has_value());
    EXPECT_EQ(spool->size(), 4789u);
    EXPECT_EQ(display.bells(), 0);
}

// The literal is split after each escape because a hex escape takes in every hex digit that
// follows: \\x07 directly before b would be read as the single byte 0x7B.
TEST_F(NotePadScreenTest, ControlBytesInANoteAreDrawnAsGlyphs) {
    // A note loaded from a file may hold any byte; a bell or line feed among them must neither
    // ring nor break the frame.
    setText(pad.lines[1], std::string("a\x07"
                                      "b\x0A"
                                      "c\x0D"
                                      "d\x08"
                                      "e"));
    // The space moves the bar away, so row 1 is checked without the bar on it.
    display.pushKeys({KEY_SPACE, KEY_ESC});
    run();
    EXPECT_EQ(display.bells(), 0);
    // The bytes 7, 10, 13 and 8 take one column each, so the right edge of the frame stays in
    // place.
    EXPECT_TRUE(
        rowsAre(shown(), {{2, RULE}, {3, lineRow(1, "a•b◙c♪d◘e")}, {4, lineRow(2, "")}, {18, BOTTOM}}));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(2)));
}

TEST_F(NotePadScreenTest, StopDuringEntryPassesUpWithTheTypedTextKept) {
    display.pushKey(KEY_INS);
    display.typeText("half");
    // The stop arrives where the next key would be read, in the middle of entry and before any
    // Enter.
    display.pushStop(15);
    EXPECT_THROW(run(), StopRequested);
    EXPECT_TRUE(pad.lines[1].inUse());
    EXPECT_EQ(pad.lines[1].text(1), 'h');
    // \"half\" fills columns 1 to 4, so column 5 is the first one still blank.
    EXPECT_EQ(pad.lines[1].text(5), ' ');
    EXPECT_TRUE(notePadHasUnsavedChanges(pad)) << "what was typed must be saved on the way out";
}

// A message on row 20 holds the hidden cursor until the next key; that key takes the message
// away, gives the cursor back to the bar's line and is then handled as usual.
TEST_F(NotePadScreenTest, AMessageHoldsTheCursorUntilTheNextKey) {
    // Tests position and visibility together: the cursor must be at the given place and still be
    // hidden.
    auto cursorAt = [this](int row, int column) {
        return shown().cursorRow == row && shown().cursorColumn == column && !screen.cursorVisible();
    };
    // Draws the screen and the bar without the key loop, so that messages can be shown between
    // single keys.
    drawNotePadScreen(pad, view, screen);
    showNoteBar(pad, view, screen);
    dispatchNoteKey(pad, view, screen, print, KEY_SPACE);
    const ScreenModel before = shown();

    // The trailing line feed must not reach the screen. The text begins in column 1 after a blank,
    // and row 21 stays empty.
    showNotePadMessage(view, screen, "Cannot print: LPT1 is a directory\n");
    EXPECT_TRUE(rowsAre(shown(), {{19, ""}, {20, " Cannot print: LPT1 is a directory"}, {21, ""}}));
    EXPECT_TRUE(cursorAt(20, 1));
    EXPECT_EQ(display.bells(), 1);

    dispatchNoteKey(pad, view, screen, print, KEY_ENTER);  // no command: the bell, nothing else
    // The cells must equal those from before the message, so row 20 has to be wiped completely and
    // the bar left on row 2.
    EXPECT_TRUE(shown().cells == before.cells) << testing::screenDump(shown());
    EXPECT_TRUE(cursorAt(4, 5));

    // Two messages before a key: the cursor still goes back to the bar.
    showNotePadMessage(view, screen, "first");
    // Comes while the cursor is already held at row 20. Going back to wherever the cursor was
    // before this message would leave it on the message row instead of at the bar.
    showNotePadMessage(view, screen, "second");
    EXPECT_TRUE(rowsAre(shown(), {{20, " second"}}));
    dispatchNoteKey(pad, view, screen, print, KEY_F1);
    EXPECT_TRUE(rowsAre(shown(), {{20, ""}}));
    EXPECT_TRUE(cursorAt(4, 5));

    showNotePadMessage(view, screen, "third");
    // A key that has a meaning still does its work after clearing the message: the bar goes from
    // row 2 to row 3, and the cursor ends on screen row 5.
    dispatchNoteKey(pad, view, screen, print, KEY_SPACE);
    EXPECT_TRUE(rowsAre(shown(), {{20, ""}}));
    EXPECT_TRUE(attrRowsAre(shown(), barOnRow(3)));
    EXPECT_TRUE(cursorAt(5, 5));
}

}  // namespace
}  // namespace varnolik
