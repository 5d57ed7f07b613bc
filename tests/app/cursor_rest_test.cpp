// Where the cursor is left after each key, on every screen of the calendar: hidden on the
// selected date or on the bar, shown where the next character of a typed line goes or on the
// date to be marked for printing, and on a message until the next key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/program.h"
#include "desk_harness.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::DirectoryAway;

using testing::DeskHarness;
using testing::rowText;

struct Place {
    int row;
    int column;
    bool shown;
};

// One step of a walk: the keys pressed (text is typed byte by byte), then where the cursor
// must be in the frame painted before the next key.
struct Step {
    const char* what;
    std::vector<KeyCode> keys;
    std::string typed;
    Place cursor;
};

// "row 7, column 11, hidden"
std::string describe(int row, int column, bool shown) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column) +
           (shown ? ", shown" : ", hidden");
}

void expectCursor(const ScreenModel& view, const Step& step) {
    EXPECT_EQ(describe(view.cursorRow, view.cursorColumn, view.cursorShape != CursorShape::Hidden),
              describe(step.cursor.row, step.cursor.column, step.cursor.shown))
        << "after " << step.what;
}

void walk(DeskHarness& harness, const std::vector<Step>& steps) {
    MemoryDisplay& keys = harness.display();
    for (const Step& step : steps) {
        for (KeyCode key : step.keys) keys.pushKey(key);
        keys.typeText(step.typed);
        keys.pushCheck([step](const ScreenModel& view) { expectCursor(view, step); });
    }
}

constexpr bool HIDDEN = false;
constexpr bool SHOWN = true;

// Today is Wednesday 28 September 1988; September starts on a Thursday, October on a Saturday.
// The 28th's units digit is at row 7, column 11; the 8:30 slot's text starts at row 12, column 7.
TEST(CursorRest, FollowsWhatEachKeySelects) {
    DeskHarness harness(28, 9, 1988);
    const std::string fullSlot(32, 'x');
    const std::string fullNote(70, 'n');
    const std::vector<Step> steps{
        {"start-up: the 28th", {KEY_ENTER}, "", {7, 11, HIDDEN}},
        {"Right: the 29th", {KEY_RIGHT}, "", {7, 14, HIDDEN}},
        {"Space: the bar on 8:30", {KEY_SPACE}, "", {12, 7, HIDDEN}},
        {"Ins: the slot's first place", {KEY_INS}, "", {12, 7, SHOWN}},
        {"three letters typed", {}, "Den", {12, 10, SHOWN}},
        {"Backspace", {KEY_BACKSPACE}, "", {12, 9, SHOWN}},
        {"a key the entry refuses", {KEY_F1}, "", {12, 9, SHOWN}},
        {"Enter ends the line", {KEY_ENTER}, "", {12, 7, HIDDEN}},
        {"Del", {KEY_DEL}, "", {12, 7, HIDDEN}},
        {"a key without a command", {'q'}, "", {12, 7, HIDDEN}},
        {"Up: the 22nd", {KEY_UP}, "", {6, 14, HIDDEN}},
        {"Space eleven times: the bar on 1:30, right column",
         std::vector<KeyCode>(11, KEY_SPACE),
         "",
         {11, 46, HIDDEN}},
        {"a full slot ends the entry", {KEY_INS}, fullSlot, {11, 46, HIDDEN}},
        {"F2: October 22nd", {KEY_F2}, "", {6, 20, HIDDEN}},
        {"F1: September 22nd", {KEY_F1}, "", {6, 14, HIDDEN}},
        {"F3: today", {KEY_F3}, "", {7, 11, HIDDEN}},
        {"Left, then a key without a command", {KEY_LEFT, KEY_HOME}, "", {7, 8, HIDDEN}},

        {"F4: the 1st's mark, shown", {KEY_F4}, "", {11, 13, SHOWN}},
        {"Space: the 2nd's mark", {KEY_SPACE}, "", {12, 13, SHOWN}},
        {"Enter: the 3rd's mark", {KEY_ENTER}, "", {13, 13, SHOWN}},
        {"a key the selection refuses", {KEY_F2}, "", {13, 13, SHOWN}},
        {"Esc: back on the 27th", {KEY_ESC}, "", {7, 8, HIDDEN}},

        {"F5: the note bar's first character", {KEY_F5}, "", {3, 5, HIDDEN}},
        {"Space: row 2", {KEY_SPACE}, "", {4, 5, HIDDEN}},
        {"Ins", {KEY_INS}, "", {4, 5, SHOWN}},
        {"three letters typed", {}, "abc", {4, 8, SHOWN}},
        {"Backspace", {KEY_BACKSPACE}, "", {4, 7, SHOWN}},
        {"Return ends the line", {KEY_ENTER}, "", {4, 5, HIDDEN}},
        {"a full line ends the entry", {KEY_INS}, fullNote, {4, 5, HIDDEN}},
        {"Del", {KEY_DEL}, "", {4, 5, HIDDEN}},
        {"a key without a command", {KEY_ENTER}, "", {4, 5, HIDDEN}},
        {"F5 prints", {KEY_F5}, "", {4, 5, HIDDEN}},
        {"PgDn: page 2, row 1", {KEY_PGDN}, "", {3, 5, HIDDEN}},
        {"Space fifteen times wraps to row 1", std::vector<KeyCode>(15, KEY_SPACE), "", {3, 5, HIDDEN}},
        {"Space, PgUp: page 1, row 1", {KEY_SPACE, KEY_PGUP}, "", {3, 5, HIDDEN}},
        {"Esc: back on the 27th", {KEY_ESC}, "", {7, 8, HIDDEN}},
    };
    walk(harness, steps);
    harness.display().pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
}

// A failed save shows its message on row 22 with the cursor on the message's first character;
// the next key takes both away, and a key without a command finds the cursor where it was.
TEST(CursorRest, StaysOnAMessageUntilTheNextKey) {
    DeskHarness harness(28, 9, 1988);
    DirectoryAway away(harness.dir().path());
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_INS});
    keys.typeText("Dentist");
    keys.pushKeys({KEY_ENTER, KEY_SPACE});
    keys.pushCheck([&away](const ScreenModel&) { away.go(); });
    const std::vector<Step> steps{
        {"F2 cannot save: on the message", {KEY_F2}, "", {22, 1, HIDDEN}},
        {"a key without a command: back on the bar", {'q'}, "", {12, 7, HIDDEN}},
        {"Right: the 29th", {KEY_RIGHT}, "", {7, 14, HIDDEN}},
        {"F10 cannot save: on the message", {KEY_F10}, "", {22, 1, HIDDEN}},
        {"F1 cannot save either: on the new message", {KEY_F1}, "", {22, 1, HIDDEN}},
        {"a key without a command: back on the date", {KEY_PGUP}, "", {7, 14, HIDDEN}},
        {"F10 cannot save: on the message", {KEY_F10}, "", {22, 1, HIDDEN}},
        {"Space: on the bar on 8:30", {KEY_SPACE}, "", {12, 7, HIDDEN}},
    };
    walk(harness, steps);
    keys.pushCheck([&away](const ScreenModel& view) {
        EXPECT_EQ(rowText(view, 22), "") << "the message went with the key after it";
        away.back();
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(keys.bells(), 6);
}

// Two messages before the next key (a save and a printout that both failed): the cursor is on
// the last one, and clearing it gives the cursor back to where it rested before the first.
TEST(CursorRest, TwoMessagesGiveTheCursorBackToWhereItRested) {
    MemoryDisplay display;
    ScreenLayer screen(display);
    Desk desk;
    screen.setCursor(7, 11);
    showSaveFailure(desk, screen, "Cannot save Sep88apt.dat: Read-only file system");
    showMessage(desk, screen, "Not printed: LPT1: Is a directory");
    EXPECT_EQ(rowText(screen.model(), 22), " Not printed: LPT1: Is a directory");
    EXPECT_EQ(describe(screen.cursorRow(), screen.cursorColumn(), false), describe(22, 1, false));
    clearSaveFailure(desk, screen);
    EXPECT_EQ(rowText(screen.model(), 22), "");
    EXPECT_EQ(describe(screen.cursorRow(), screen.cursorColumn(), false), describe(7, 11, false));
}

}  // namespace
}  // namespace varnolik
