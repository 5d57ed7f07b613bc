// The whole program against the memory display: start-up on a fixed today, key scripts through
// the calendar view's dispatch, the screen and the bells after them, the saves at F10 and at a
// stop request, and the failed saves that keep everything in memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/program.h"
#include "desk_harness.h"
#include "files/journal.h"
#include "files/state_directory.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::DirectoryAway;

using testing::attrRow;
using testing::attrRowsAre;
using testing::Bytes;
using testing::DeskHarness;
using testing::rowsAre;
using testing::rowText;

// The left 22 columns of row 1, as wide as the grid. A weekday k, Sunday being 0, has its two
// digits at columns 1 + 3k and 2 + 3k.
const std::string INITIALS = "║ S│ M│ T│ W│ T│ F│ S║";
// As many cells as a slot's text is wide, 32.
const std::string BAR(32, 'R');

// 22 columns of initials and 18 blanks put the date at column 40.
std::string headerRow(const std::string& date) { return INITIALS + std::string(18, ' ') + date; }

// The attribute row of the hour bar on a slot of the left column (text at columns 7..38).
std::string barAtLeft() { return std::string(7, '.') + BAR; }

// Every reverse cell of the grid area (rows 0..9, columns 0..21), as "row:column" items.
std::string gridHighlight(const ScreenModel& model) {
    // The list runs row by row and ends each item with a blank, so a comparison with "7:10 7:11 "
    // also fails when a further cell is highlighted or an old one was not put back.
    std::string cells;
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 22; ++column) {
            if (model.cells[row][column].attribute == ATTR_REVERSE) {
                cells += std::to_string(row) + ":" + std::to_string(column) + " ";
            }
        }
    }
    return cells;
}

// The record as the month file holds it: the slot's number in 16 bits, then the text filled with
// blanks to 32, 34 bytes in all. Slots are numbered through the month, 22 to a day: the 28th at
// 8:00 is 27 * 22 + 1 = 595, and 9:00, two half hours on, is 597.
Bytes appointment(int slot, const std::string& text) {
    Bytes bytes = testing::record16(static_cast<std::uint16_t>(slot), text);
    bytes.resize(2 + 32, ' ');
    return bytes;
}

// Past the title, then "Dentist" typed into the 8:00 slot of today, the 28th, and ended with Enter.
void typeDentistAtEight(MemoryDisplay& keys) {
    // The bar starts on 8:00, so Insert needs no move before it. It is still there after the
    // closing Enter, which the tests that go on with Space or Delete count on.
    keys.pushKeys({KEY_ENTER, KEY_INS});
    keys.typeText("Dentist");
    keys.pushKey(KEY_ENTER);
}

// Row 22 of the calendar view says that `file` could not be saved, and why.
void expectSaveMessage(const ScreenModel& view, const std::string& file) {
    // The row must start with this text. The reason after the colon is left open, as it comes from
    // the failure itself.
    EXPECT_EQ(rowText(view, 22).rfind(" Cannot save " + file + ": ", 0), 0u) << rowText(view, 22);
}

// The script is queued first and played by run(): a check put between two keys sees the screen as
// the keys before it left it, and the expectations after run() see the end state.
TEST(CalendarRun, OpensOnTodayAfterTheTitleAndSavesAtF10) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    keys.pushCheck([](const ScreenModel& title) {
        EXPECT_TRUE(rowsAre(title, {{3, std::string(24, ' ') + "║              1988              ║"}}));
    });
    keys.pushKey(KEY_F2);  // ends the title and does nothing else
    // In the view F2 would go to October, so a September header here also shows that the key was
    // used up by the title.
    keys.pushCheck([](const ScreenModel& view) {
        // 1 September 1988 is a Thursday, so the first week starts in the fifth cell and the month
        // takes five rows, 3 to 7, with the border on row 8. The 1:30 on row 11 is the twelfth
        // slot, eleven half hours after 8:00, at the top of the right column.
        EXPECT_TRUE(rowsAre(view, {
                                      {0, "╔══╤══╤══╤══╤══╤══╤══╗"},
                                      {1, headerRow("Wednesday September 28,1988")},
                                      {2, "╟──┼──┼──┼──┼──┼──┼──╢"},
                                      {3, "║  │  │  │  │ 1│ 2│ 3║"},
                                      {4, "║ 4│ 5│ 6│ 7│ 8│ 9│10║"},
                                      {5, "║11│12│13│14│15│16│17║"},
                                      {6, "║18│19│20│21│22│23│24║"},
                                      {7, "║25│26│27│28│29│30│  ║"},
                                      {8, "╚══╧══╧══╧══╧══╧══╧══╝"},
                                      {9, ""},
                                      {10, ""},
                                      {11, "  8:00" + std::string(34, ' ') + " 1:30"},
                                      {22, ""},
                                  }));
        // Just the start of the key help is compared, so its wording can change without breaking
        // this test.
        EXPECT_EQ(rowText(view, 23).substr(0, 5), " <F1>");
        // The 28th is in the fifth week, row 3 + 4 = 7, and Wednesday is weekday 3: columns 10 and
        // 11.
        EXPECT_EQ(gridHighlight(view), "7:10 7:11 ");
        EXPECT_TRUE(attrRowsAre(view, {{1, ""}, {11, barAtLeft()}, {12, ""}}));
        EXPECT_EQ(view.cursorShape, CursorShape::Hidden);
    });
    keys.pushKey(KEY_F10);

    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(keys.bells(), 0);
    const ScreenModel& end = harness.screen().model();
    // The program leaves an empty screen and a visible cursor behind it.
    for (int row = 0; row < SCREEN_ROWS; ++row) EXPECT_EQ(rowText(end, row), "") << "row " << row;
    EXPECT_EQ(end.cursorShape, CursorShape::Underline);
    // Reading gives an optional, so this asks for a file that is there and has no bytes: a month
    // without appointments is still written.
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), Bytes{}) << "the month is written at F10";
    EXPECT_TRUE(harness.dir().exists("notepad.dat")) << "the note pad is written at F10";
}

// The arrows stay inside the shown month. Left and Right wrap between its first and last day, Up
// and Down between the first and last date of the same weekday, and none of these wraps beeps.
TEST(CalendarRun, CursorKeysMoveTheHighlightAndTheHeader) {
    struct Case {
        const char* name;
        int day, month, year;
        std::vector<RawKey> keys;
        const char* header;
        const char* highlight;
    };
    const RawKey right = rawKeyFor(KEY_RIGHT), left = rawKeyFor(KEY_LEFT), up = rawKeyFor(KEY_UP),
                 down = rawKeyFor(KEY_DOWN);
    // The highlight follows from the date: 1 October 1988 is a Saturday, alone on row 3, so Monday
    // the 3rd is on row 4 and Monday the 31st on row 8, both at columns 4 and 5.
    const Case cases[] = {
        {"Right twice", 28, 9, 1988, {right, right}, "Friday September 30,1988", "7:16 7:17 "},
        {"Right on the last day", 30, 9, 1988, {right}, "Thursday September 1,1988", "3:13 3:14 "},
        {"Left on the 1st", 1, 9, 1988, {left}, "Friday September 30,1988", "7:16 7:17 "},
        {"Up from the 3rd", 3, 10, 1988, {up}, "Monday October 31,1988", "8:4 8:5 "},
        {"Down from the 31st", 31, 10, 1988, {down}, "Monday October 3,1988", "4:4 4:5 "},
        {"Down without a wrap", 24, 10, 1988, {down}, "Monday October 31,1988", "8:4 8:5 "},
        // Ctrl+6 gives the code of Up, and the dispatch acts on the code alone.
        {"Ctrl+6 as Up", 1, 2, 1987, {RawKey{30, 0}}, "Sunday February 22,1987", "6:1 6:2 "},
        {"Ctrl+\\ as Right", 28, 2, 1987, {RawKey{28, 0}}, "Sunday February 1,1987", "3:1 3:2 "},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message, which would otherwise give the same line for all
        // of them.
        SCOPED_TRACE(c.name);
        // A new harness for each case, so that no file, key or bell of the case before is left
        // over.
        DeskHarness harness(c.day, c.month, c.year);
        MemoryDisplay& keys = harness.display();
        keys.pushKey(KEY_ENTER);
        for (RawKey key : c.keys) keys.pushRaw(key);
        // The check holds a reference to the loop's case; it is played by run() in the same round,
        // while that reference is still good.
        keys.pushCheck([&c](const ScreenModel& view) {
            EXPECT_TRUE(rowsAre(view, {{1, headerRow(c.header)}}));
            EXPECT_EQ(gridHighlight(view), c.highlight);
        });
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(keys.bells(), 0);
    }
}

// The day is kept across a month change and cut to the length of the new month. F3 goes back to
// today's own day, not to the day that was cut on the way.
TEST(CalendarRun, MonthKeysChangeTheMonthAndBringTheBarToEight) {
    struct Case {
        const char* name;
        int day, month, year;
        std::vector<KeyCode> keys;
        const char* header;
        int weekRows;
    };
    // weekRows tells where the lower border must be, at row 3 + weekRows. February 1987 starts on
    // a Sunday and fills exactly 4 rows, border on row 7; October 1988 starts on a Saturday and
    // needs 6, border on row 9. In the long F3 case the date goes from 31 March to 29 February, 29
    // January and 28 January before it is the 31st again.
    const Case cases[] = {
        {"F1 from 31 March clamps to 29 February", 31, 3, 1988, {KEY_F1}, "Monday February 29,1988", 5},
        {"F1 in January gives December before", 29, 1, 1988, {KEY_F1}, "Tuesday December 29,1987", 5},
        {"F2 in December gives January after", 15, 12, 1988, {KEY_F2}, "Sunday January 15,1989", 5},
        {"F2 to October 1988", 28, 9, 1988, {KEY_F2}, "Friday October 28,1988", 6},
        {"F2 from 31 January 1987 clamps to 28", 31, 1, 1987, {KEY_F2}, "Saturday February 28,1987", 4},
        {"F3 comes back to today",
         31,
         3,
         1988,
         {KEY_F1, KEY_F1, KEY_LEFT, KEY_F3},
         "Thursday March 31,1988",
         5},
        {"F3 on today's month", 28, 9, 1988, {KEY_RIGHT, KEY_F3}, "Wednesday September 28,1988", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(c.day, c.month, c.year);
        MemoryDisplay& keys = harness.display();
        keys.pushKey(KEY_ENTER);
        for (KeyCode key : c.keys) {
            keys.pushKeys({KEY_SPACE, KEY_SPACE});  // the bar away from 8:00 before every key
            keys.pushKey(key);
        }
        keys.pushCheck([&c](const ScreenModel& view) {
            EXPECT_TRUE(
                rowsAre(view, {{1, headerRow(c.header)}, {3 + c.weekRows, "╚══╧══╧══╧══╧══╧══╧══╝"}}));
            // The two Spaces before the last key had moved the bar to row 13, so its being on row
            // 11 is the work of that key.
            EXPECT_TRUE(attrRowsAre(view, {{11, barAtLeft()}, {12, ""}, {13, ""}}));
        });
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(keys.bells(), 0);
    }
}

// Years run from 1 to 9999. At either end the month key beeps once and does nothing: it must not
// save the month before it finds that there is none to go to.
TEST(CalendarRun, MonthKeysStopAtTheEndsOfTheYearRange) {
    struct Case {
        int day, month, year;
        KeyCode key;
        const char* file;
    };
    // These file names carry the year in four digits, where 1988 is written as 88.
    const Case cases[] = {{15, 1, 1, KEY_F1, "Jan0001apt.dat"}, {15, 12, 9999, KEY_F2, "Dec9999apt.dat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DeskHarness harness(c.day, c.month, c.year);
        MemoryDisplay& keys = harness.display();
        // Shared, because one queued check fills the model and a later one compares with it: both
        // closures must hold the same object.
        auto before = std::make_shared<ScreenModel>();
        keys.pushKey(KEY_ENTER);
        keys.pushCheck([before](const ScreenModel& view) { *before = view; });
        keys.pushKey(c.key);
        keys.pushCheck([before, &harness](const ScreenModel& view) {
            EXPECT_TRUE(view.cells == before->cells) << "the view changed";
            // The directory is still empty at this point, so a save made by the refused key would
            // show up as a file.
            EXPECT_TRUE(harness.dir().names().empty()) << "nothing may be saved or loaded";
        });
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(keys.bells(), 1);
        EXPECT_TRUE(harness.dir().exists(c.file)) << "F10 still saves the shown month";
    }
}

// Each of these keys must cost exactly one bell and leave every cell as it was.
TEST(CalendarRun, KeysWithoutACommandBeepAndChangeNothing) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    auto before = std::make_shared<ScreenModel>();
    keys.pushKey(KEY_ENTER);
    keys.pushCheck([before](const ScreenModel& view) { *before = view; });
    // Enter is among them: the first one ends the title, but in the view itself it has no command.
    const KeyCode idle[] = {
        KEY_ENTER,      KEY_ESC, KEY_BACKSPACE, 'a',      'Z',           '7',          9,
        KEY_HOME,       KEY_END, KEY_PGUP,      KEY_PGDN, KEY_CTRL_HOME, KEY_CTRL_END, KEY_CTRL_LEFT,
        KEY_CTRL_RIGHT, KEY_F6,  KEY_F7,        KEY_F8,   KEY_F9,        KEY_UNLISTED};
    for (KeyCode key : idle) keys.pushKey(key);
    // A raw key with no code and an unknown scan code goes the same way as the listed ones.
    keys.pushRaw(RawKey{0, scan::UNKNOWN});
    keys.pushCheck([before](const ScreenModel& view) {
        EXPECT_TRUE(view.cells == before->cells) << testing::screenDump(view);
        EXPECT_EQ(view.cursorShape, CursorShape::Hidden);
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    // One bell for each of the 20 listed keys and one for the raw key, 21 in all.
    EXPECT_EQ(keys.bells(), static_cast<int>(std::size(idle)) + 1);
}

// The day has 22 slots, 11 in each column on rows 11 to 21, and the bar runs down the left column
// and then the right.
TEST(CalendarRun, SpaceWalksTheBarAndWrapsOnTheSameDay) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_SPACE});
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(attrRowsAre(view, {{11, ""}, {12, barAtLeft()}}));
    });
    // With the Space above this makes 22, once around. Row 21 holds the last slot, where a bar
    // that did not wrap would have stayed.
    for (int i = 0; i < 21; ++i) keys.pushKey(KEY_SPACE);
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(attrRowsAre(view, {{11, barAtLeft()}, {12, ""}, {21, ""}}));
        EXPECT_TRUE(rowsAre(view, {{1, headerRow("Wednesday September 28,1988")}}));
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(keys.bells(), 0);
}

// After Insert the next date move draws the whole panel, even when the text was erased again
// and both days are empty.
TEST(CalendarRun, InsertMakesTheNextMoveRedrawThePanel) {
    // The place of the bar tells the two ways of drawing apart: a whole panel puts it back on
    // 8:00, while a move that draws no more than it must leaves it where Space had put it.
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    // The entry is ended with nothing typed and the slot is then erased, so the day is as empty as
    // before. Space takes the bar to row 12 before the move.
    keys.pushKeys({KEY_ENTER, KEY_INS, KEY_ENTER, KEY_DEL, KEY_SPACE, KEY_RIGHT});
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{1, headerRow("Thursday September 29,1988")}}));
        EXPECT_TRUE(attrRowsAre(view, {{11, barAtLeft()}, {12, ""}}));
    });
    // Without Insert, a move between two empty days leaves the bar where it was.
    keys.pushKeys({KEY_SPACE, KEY_RIGHT});
    // The redraw above was used up by one move: this time the bar stays on row 12.
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{1, headerRow("Friday September 30,1988")}}));
        EXPECT_TRUE(attrRowsAre(view, {{11, ""}, {12, barAtLeft()}}));
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
}

TEST(CalendarRun, AppointmentTypedIsSavedAtF10) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    typeDentistAtEight(keys);
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    // 27 days of 22 slots come before the 28th, so its 8:00 slot is number 595. The file holds
    // that one record and nothing for the free slots.
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), appointment(27 * 22 + 1, "Dentist"));
}

// Print selection and note pad cover the view, which must come back with the same texts, the
// highlight on the same day and the cursor hidden.
TEST(CalendarRun, PrintSelectionAndNotePadGiveTheViewBack) {
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        bool printed;
    };
    const Case cases[] = {
        {"F4 left at once prints nothing", {KEY_F4, KEY_ESC}, false},
        {"F4 with a date chosen prints", {KEY_F4, KEY_ENTER, KEY_ESC}, true},
        {"F5 and back", {KEY_F5, KEY_ESC}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        MemoryDisplay& keys = harness.display();
        auto before = std::make_shared<ScreenModel>();
        typeDentistAtEight(keys);
        // Takes the bar to row 13, so that its return to 8:00 can be seen afterwards.
        keys.pushKeys({KEY_SPACE, KEY_SPACE});
        keys.pushCheck([before](const ScreenModel& view) { *before = view; });
        for (KeyCode key : c.keys) keys.pushKey(key);
        keys.pushCheck([before](const ScreenModel& view) {
            // The same view, except that the bar is back on 8:00.
            EXPECT_TRUE(rowsAre(view, {{1, rowText(*before, 1)},
                                       {7, rowText(*before, 7)},
                                       {11, rowText(*before, 11)},
                                       {23, rowText(*before, 23)},
                                       {24, rowText(*before, 24)}}));
            EXPECT_EQ(gridHighlight(view), "7:10 7:11 ");
            EXPECT_TRUE(attrRowsAre(view, {{11, barAtLeft()}, {13, ""}}));
            EXPECT_EQ(view.cursorShape, CursorShape::Hidden);
        });
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(keys.bells(), 0);
        // The printer's output goes to a file named LPT1 in the data directory. It must not even
        // be created when no date was chosen.
        EXPECT_EQ(harness.dir().exists("LPT1"), c.printed);
    }
}

// A month with unsaved changes is not left. F2 saves it first, and when that fails the view stays
// on September with the text in memory, so that a later F10 can still write it.
TEST(CalendarRun, FailedMonthSaveKeepsTheMonthAndSaysSo) {
    DeskHarness harness(28, 9, 1988);
    DirectoryAway away(harness.dir().path());
    MemoryDisplay& keys = harness.display();
    typeDentistAtEight(keys);
    // Saves fail from here until back(). The switch is a check in the script, so it takes effect
    // after the typing and before F2.
    keys.pushCheck([&away](const ScreenModel&) { away.go(); });
    keys.pushKey(KEY_F2);
    keys.pushCheck([&keys](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 1);
        // The header still says September, so F2 did not go on, and the typed text is still in its
        // slot.
        EXPECT_TRUE(rowsAre(view, {{1, headerRow("Wednesday September 28,1988")},
                                   {11, "  8:00 Dentist" + std::string(26, ' ') + " 1:30"}}));
        expectSaveMessage(view, "Sep88apt.dat");
    });
    // The next key takes the message away and is handled as usual.
    // (Space redraws only the bar, so nothing else would clear row 22.)
    keys.pushKey(KEY_SPACE);
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{22, ""}}));
        EXPECT_TRUE(attrRowsAre(view, {{11, ""}, {12, barAtLeft()}}));
    });
    keys.pushKey(KEY_F10);  // fails as well: the program stays
    // The same refusal with a second bell. The directory returns only after the message was seen,
    // so the next F10 finds it and succeeds.
    keys.pushCheck([&away, &keys](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 2);
        expectSaveMessage(view, "Sep88apt.dat");
        away.back();
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(keys.bells(), 2);
    // The text typed before two failed saves is in the file in the end.
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), appointment(27 * 22 + 1, "Dentist"));
}

// The counterpart of the test above: with nothing changed there is nothing to lose, so a month key
// goes on without a bell or a message even while the directory is away.
TEST(CalendarRun, FailedSaveWithoutChangesGoesOn) {
    DeskHarness harness(28, 9, 1988);
    harness.dir().write("Sep88apt.dat", appointment(27 * 22 + 3, "Lunch"));
    DirectoryAway away(harness.dir().path());
    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);
    keys.pushCheck([&away](const ScreenModel&) { away.go(); });
    keys.pushKey(KEY_F2);
    // October is reached with no directory to read from. It is put back here so that F10 has
    // somewhere to write.
    keys.pushCheck([&away](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{1, headerRow("Friday October 28,1988")}, {22, ""}}));
        away.back();
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.display().bells(), 0);
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), appointment(27 * 22 + 3, "Lunch"))
        << "the file is as it was";
}

// F10 has two stores to write. The month is unchanged and does not hold the program back, so the
// message must name the note pad, the one with a change.
TEST(CalendarRun, FailedNotePadSaveAtF10KeepsTheProgramRunning) {
    DeskHarness harness(28, 9, 1988);
    harness.dir().write("Sep88apt.dat", appointment(27 * 22 + 1, "Dentist"));
    DirectoryAway away(harness.dir().path());
    MemoryDisplay& keys = harness.display();
    // The month is only looked at; the one change of this run is the note typed after F5.
    keys.pushKeys({KEY_ENTER, KEY_F5, KEY_INS});
    keys.typeText("Call the bank");
    keys.pushKeys({KEY_ENTER, KEY_ESC});
    keys.pushCheck([&away](const ScreenModel&) { away.go(); });
    keys.pushKey(KEY_F10);
    keys.pushCheck([&away, &keys](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 1);
        expectSaveMessage(view, "notepad.dat");
        away.back();
    });
    // The view is still whole, with the day's appointment behind it: F2 and F1 bring it back.
    keys.pushKeys({KEY_F2, KEY_F1});
    // Going to October and back draws September anew from what the program holds or reads, and the
    // message is gone from row 22.
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{11, "  8:00 Dentist" + std::string(26, ' ') + " 1:30"}, {22, ""}}));
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(keys.bells(), 1);
    std::optional<Bytes> notes = harness.dir().read("notepad.dat");
    // Ends the test if the file is not there, since the next line reads through the optional.
    ASSERT_TRUE(notes.has_value());
    std::string text(notes->begin(), notes->end());
    // A search rather than a comparison, so that the number and blanks of the note's record do not
    // matter here.
    EXPECT_NE(text.find("Call the bank"), std::string::npos);
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), appointment(27 * 22 + 1, "Dentist"));
}

// A stop request is answered at any point where the program waits for a key, the title included,
// with the same saves as F10 and the screen cleared.
TEST(CalendarRun, StopRequestSavesLikeF10) {
    struct Case {
        const char* name;
        bool typeFirst;
        int signal;
    };
    const Case cases[] = {{"at the title", false, SIGHUP}, {"in the calendar view", true, SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        MemoryDisplay& keys = harness.display();
        if (c.typeFirst) {
            typeDentistAtEight(keys);
        }
        keys.pushStop(c.signal);
        // The usual status for an end by signal: 129 for SIGHUP (1), 143 for SIGTERM (15).
        EXPECT_EQ(harness.run(), 128 + c.signal);
        // At the title too the month is written, as an empty file: it is already in the book
        // before the view is shown.
        EXPECT_EQ(harness.dir().read("Sep88apt.dat"),
                  c.typeFirst ? appointment(27 * 22 + 1, "Dentist") : Bytes{});
        EXPECT_TRUE(harness.dir().exists("notepad.dat"));
        EXPECT_TRUE(harness.desk().stopReport.empty());
        EXPECT_EQ(rowText(harness.screen().model(), 1), "");
        EXPECT_TRUE(harness.screen().cursorVisible());
    }
}

// A stop request cannot wait for the user to try again, so a month that cannot be written goes to
// a recovery file in the state directory, and the report names both.
TEST(CalendarRun, StopRequestReportsWhatItCouldNotSave) {
    DeskHarness harness(28, 9, 1988);
    // The state directory is a temporary one, so that the test neither reads nor leaves anything
    // in the user's own.
    testing::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    std::filesystem::path copy =
        state.path() / "varnolik" / recoveryFileName(harness.dir().data(), "Sep88apt.dat");
    DirectoryAway away(harness.dir().path());
    MemoryDisplay& keys = harness.display();
    typeDentistAtEight(keys);
    keys.pushCheck([&away](const ScreenModel&) { away.go(); });
    keys.pushStop(SIGTERM);
    // The failed save does not change the status: it is still 143.
    EXPECT_EQ(harness.run(), 128 + SIGTERM);
    EXPECT_EQ(harness.desk().stopReport.rfind("Cannot save Sep88apt.dat: ", 0), 0u)
        << harness.desk().stopReport;
    EXPECT_NE(harness.desk().stopReport.find("; a copy is in " + copy.string() + "\n"), std::string::npos)
        << harness.desk().stopReport;
    std::ifstream in(copy, std::ios::binary);
    // The copy has the very bytes the month file would have had, so it can take that file's place.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), appointment(27 * 22 + 1, "Dentist"));
}

// A directory where the month's file should be: the one kind of unreadable file root has too.
TEST(CalendarRun, AMonthThatCannotBeReadIsNamedWhenShownAndF10AgainKeepsACopy) {
    DeskHarness harness(28, 9, 1988);
    testing::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    std::filesystem::create_directory(harness.dir().path() / "Sep88apt.dat");
    // Row 22 starts with a blank, which the stop report further down does not have.
    const std::string problem = " Cannot read Sep88apt.dat: Is a directory";
    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 1);
        EXPECT_TRUE(rowsAre(view, {{22, problem}}));
    });
    keys.pushKey(KEY_F2);
    keys.pushCheck([&](const ScreenModel& view) { EXPECT_TRUE(rowsAre(view, {{22, ""}})); });
    keys.pushKey(KEY_F1);
    keys.pushCheck([&](const ScreenModel& view) {
        // Coming back to September names the problem again, with a second bell: it is not told
        // just once in a run.
        EXPECT_EQ(keys.bells(), 2);
        EXPECT_TRUE(rowsAre(view, {{22, problem}}));
    });
    keys.pushKeys({KEY_INS});
    keys.typeText("Dentist");
    keys.pushKeys({KEY_ENTER, KEY_F10});
    // The first F10 is refused because an appointment would be lost, and the message says that the
    // next one ends the program all the same.
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 3);
        EXPECT_TRUE(rowsAre(view, {{22, problem + "; F10 again quits"}}));
    });
    keys.pushKey(KEY_F10);
    // Status 3 tells an end with something unsaved from a clean 0 and from the 1 of an error.
    EXPECT_EQ(harness.run(), 3);
    std::filesystem::path copy =
        state.path() / "varnolik" / recoveryFileName(harness.dir().data(), "Sep88apt.dat");
    EXPECT_EQ(harness.desk().stopReport,
              "Cannot read Sep88apt.dat: Is a directory; a copy is in " + copy.string() + "\n");
    std::ifstream in(copy, std::ios::binary);
    Bytes kept{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(kept, appointment(27 * 22 + 1, "Dentist"));
    // The directory in the month's place is still there: the save did not remove or replace it.
    EXPECT_TRUE(std::filesystem::is_directory(harness.dir().path() / "Sep88apt.dat"));
}

// Typing and erasing again leaves the book as it was loaded: a save that failed before is then
// no reason to keep the program from ending.
TEST(CalendarRun, AnUndoneChangeLetsF10EndAfterAFailedSave) {
    DeskHarness harness(28, 9, 1988);
    harness.dir().write("Sep88apt.dat", appointment(27 * 22 + 3, "Lunch"));
    // Takes away the write permission of the file alone. The directory can still be written, and
    // the program must refuse all the same instead of putting a new file in its place.
    ASSERT_EQ(::chmod((harness.dir().path() / "Sep88apt.dat").c_str(), 0444), 0);
    MemoryDisplay& keys = harness.display();
    typeDentistAtEight(keys);
    keys.pushKey(KEY_F10);
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{22, " Cannot save Sep88apt.dat: read-only; F10 again quits"}}));
    });
    // The bar is still on 8:00, so Delete erases the text just typed. This F10 follows a refused
    // one, but the status 0 shows that it ended with nothing left to save, not by giving up a
    // change.
    keys.pushKeys({KEY_DEL, KEY_F10});
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), appointment(27 * 22 + 3, "Lunch"));
}

// A save killed in the middle, both ways: an in-place write cut off behind its journal, and
// temporary files of renames. The start puts the month back before it reads it.
TEST(CalendarRun, StartUpPutsRightWhatKilledSavesLeftBeforeReadingAnything) {
    DeskHarness harness(28, 9, 1988);
    testing::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const Bytes lunch = appointment(27 * 22 + 3, "Lunch");
    harness.dir().write("Sep88apt.dat", lunch);
    // The new contents are two records, 68 bytes against the 34 of the old, so a write cut off
    // early leaves the length wrong as well as the text.
    Bytes dinner = appointment(27 * 22 + 3, "Dinner");
    Bytes more = appointment(27 * 22 + 4, "Theatre");
    dinner.insert(dinner.end(), more.begin(), more.end());
    // The journal is begun but never finished, as if the program had been killed during the write.
    // It was given both the old and the new contents.
    Journal journal =
        beginJournal(harness.dir().data(), "Sep88apt.dat",
                     std::filesystem::canonical(harness.dir().path()) / "Sep88apt.dat", lunch, dinner);
    ASSERT_TRUE(journal.ok) << journal.reason;
    // Cut off ten bytes into the write: the start of the new contents, then the rest of the old.
    Bytes half = lunch;
    // Two bytes of number, the same in both, and eight of text: "Dinner" and two blanks cover all
    // of "Lunch". The half-written file looks like a sound month with one appointment, so only the
    // journal can tell that it is not.
    std::copy(dinner.begin(), dinner.begin() + 10, half.begin());
    harness.dir().write("Sep88apt.dat", half);
    // Two names are those of temporary files for the calendar's own data files and must be cleared
    // away. The third belongs to a file the calendar does not have, so it must stay.
    for (const char* name : {".Sep88apt.dat.a1B2c3", ".notepad.dat.Zz9Zz9", ".keep.txt.a1B2c3"})
        harness.dir().write(name, "cut off");

    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);
    // Lunch, not Dinner, on the 9:00 row: the old contents were back before the month was read.
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{13, "  9:00 Lunch" + std::string(28, ' ') + " 2:30"}}));
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), lunch);
    EXPECT_FALSE(std::filesystem::exists(journal.path));
    // The names come sorted. Both temporary files are gone, the foreign one is kept, and
    // notepad.dat is there from F10.
    EXPECT_EQ(harness.dir().names(),
              (std::vector<std::string>{".keep.txt.a1B2c3", "Sep88apt.dat", "notepad.dat"}));
}

// A journal whose file changed since it was made is kept aside, and the start says so on row 22:
// the path gives way in its middle, so that the journal's own name stays whole on the row.
TEST(CalendarRun, AJournalKeptAsideIsNamedWholeOnRow22) {
    DeskHarness harness(28, 9, 1988);
    testing::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const Bytes lunch = appointment(27 * 22 + 3, "Lunch");
    harness.dir().write("Sep88apt.dat", lunch);
    Journal journal =
        beginJournal(harness.dir().data(), "Sep88apt.dat", harness.dir().path() / "Sep88apt.dat", lunch,
                     appointment(27 * 22 + 3, "Dinner"));
    ASSERT_TRUE(journal.ok) << journal.reason;
    const Bytes later = appointment(27 * 22 + 5, "Theatre");
    // These contents are neither the old ones nor a part of the new ones the journal knows, so
    // putting the old back would destroy someone's later change.
    harness.dir().write("Sep88apt.dat", later);

    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);
    keys.pushCheck([](const ScreenModel& view) {
        std::string row = rowText(view, 22);
        // The start and the end of the row are compared and the middle is left open, as the
        // temporary directory's path differs from run to run.
        EXPECT_EQ(row.rfind(" Sep88apt.dat changed since its journal, kept: /", 0), 0u) << row;
        EXPECT_TRUE(row.ends_with("/.Sep88apt.dat.journal.kept")) << row;
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    // The later contents are as they were written, and the journal is still there under its new
    // name.
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), later);
    EXPECT_TRUE(harness.dir().exists(".Sep88apt.dat.journal.kept"));
}

// A failure of the program's own ends the run the way a stop request does, with what the user
// typed written first, and says what went wrong; a store without changes is not written, so a
// file whose load the failure may have cut short is never replaced.
TEST(CalendarRun, AFailureSavesTheChangesFirstAndSaysWhatWentWrong) {
    // A stray byte at the end that a load drops and a save would not write back.
    Bytes oldNotes = testing::record16(1, std::string(70, 'n'));
    oldNotes.push_back(0x07);
    Bytes oldMonth = appointment(1, "Old");
    oldMonth.push_back(0x07);
    struct Case {
        const char* name;
        bool typeFirst;
    };
    for (const Case& c : {Case{"with an appointment typed", true}, Case{"with nothing typed", false}}) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        dir.write("notepad.dat", oldNotes);
        dir.write("Sep88apt.dat", oldMonth);
        // The parts are put together by hand here, so that both files with their stray bytes are
        // in the directory before the program starts.
        MemoryDisplay display;
        ScreenLayer screen(display);
        auto desk = std::make_unique<Desk>();
        if (c.typeFirst) {
            typeDentistAtEight(display);
        } else {
            display.pushKey(KEY_ENTER);
        }
        // A check is played inside the program's wait for a key, so its exception comes up through
        // the running program like a failure of its own.
        display.pushCheck([](const ScreenModel&) { throw std::runtime_error("the disk is on fire"); });
        EXPECT_EQ(runCalendar(*desk, screen, dir.data(), testing::localNoon(28, 9, 1988)), 1);
        EXPECT_EQ(desk->stopReport, "stopped by an error: the disk is on fire\n");
        // The expected month: the old record without the stray byte, then, with an appointment
        // typed, the record of slot 595 after that of slot 1.
        Bytes month = oldMonth;
        month.pop_back();
        if (c.typeFirst) {
            Bytes dentist = appointment(27 * 22 + 1, "Dentist");
            month.insert(month.end(), dentist.begin(), dentist.end());
        }
        // With nothing typed the stray byte must still be there, which shows that the file was not
        // written at all.
        EXPECT_EQ(dir.read("Sep88apt.dat"), c.typeFirst ? month : oldMonth);
        // The note pad has no change in either case and keeps its stray byte even when the month
        // is saved.
        EXPECT_EQ(dir.read("notepad.dat"), oldNotes);
        EXPECT_TRUE(screen.cursorVisible());
    }
}

// Before the key loop nothing can have been typed: a failure there writes nothing at all.
TEST(CalendarRun, AFailureBeforeTheCalendarViewWritesNothing) {
    testing::TempDir dir;
    MemoryDisplay display;
    ScreenLayer screen(display);
    auto desk = std::make_unique<Desk>();
    EXPECT_EQ(runCalendar(*desk, screen, dir.data(), testing::localNoon(28, 9, 1988)), 1);
    // The text is taken from the exception itself, so the test does not repeat its wording.
    EXPECT_EQ(desk->stopReport, std::string("stopped by an error: ") + ScriptExhausted().what() + "\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace varnolik
