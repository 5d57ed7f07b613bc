// The appointment printout's bytes: blocks of two dates side by side, a lone last date, the
// empty line between blocks and the form feed after every second one, the right header at
// column 47, and 31 of a slot's 32 characters on the paper.
#include "printing/appointment_printout.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/memory_display.h"
#include "console/screen_layer.h"
#include "desk_harness.h"
#include "printing/print_selection.h"
#include "printing/printer_device.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::DeskHarness;
using testing::TempDir;

// Each label is five characters wide, so the columns stay in line. Half-hour h has LABELS[h - 1]:
// 1 is 8:00, 9 is 12:00 and 22 is 6:30.
const std::array<const char*, 22> LABELS = {
    " 8:00", " 8:30", " 9:00", " 9:30", "10:00", "10:30", "11:00", "11:30", "12:00", "12:30", " 1:00",
    " 1:30", " 2:00", " 2:30", " 3:00", " 3:30", " 4:00", " 4:30", " 5:00", " 5:30", " 6:00", " 6:30"};

// A day's appointments by half-hour (1 = 8:00); every other half-hour is blank.
using DayTexts = std::map<int, std::string>;

// The 31 characters the paper shows of a half-hour's text.
std::string onPaper(const DayTexts& day, int halfHour) {
    // A half-hour that is missing from the map counts as blank text, so it comes out as 31 blanks.
    auto found = day.find(halfHour);
    std::string text = found == day.end() ? "" : found->second;
    // resize does both jobs here: it pads a short text with blanks and cuts a full slot's 32nd
    // character.
    text.resize(31, ' ');
    return text;
}

// One block as the printer should receive it, header line given whole.
std::string expectedBlock(const std::string& header, const DayTexts& left, const DayTexts* right = nullptr) {
    // A block holds 28 CR LF pairs: one before the header, two after it, one for each of the 22
    // half-hours and three at the end. The CRLF between blocks and the form feed are left out, so
    // each test adds them where it expects them.
    std::string out = "\r\n" + header + "\r\n\r\n";
    for (int h = 1; h <= 22; ++h) {
        out += std::string(LABELS[h - 1]) + " " + onPaper(left, h);
        // The left half takes 5 + 1 + 31 = 37 characters. Four blanks, the second label and one
        // more blank bring the right text to column 47, counted from 0, which is also where the
        // right header starts. A null right date leaves the line at 37 characters with no trailing
        // blanks.
        if (right != nullptr) out += std::string("    ") + LABELS[h - 1] + " " + onPaper(*right, h);
        out += "\r\n";
    }
    return out + "\r\n\r\n\r\n";
}

const std::string CRLF = "\r\n";
const std::string FF = "\f";

// March 1988 begins on a Tuesday.
const DayTexts MARCH_1 = {{1, "Staff meeting"}};
// Half-hour 3 is 9:00: each day's text stands at a different time, so a day printed in the wrong
// column or block shows up.
const DayTexts MARCH_2 = {{3, "Dentist"}};
const DayTexts MARCH_3 = {{9, "Lunch with Ann"}};
// A day with no appointments still prints all 22 labels; here it stands on the right of a pair.
const DayTexts MARCH_4 = {};
// The last half-hour, 6:30, covers the end of the slot range.
const DayTexts MARCH_5 = {{22, "Train home"}};

// Every test starts with March 1988, the five days above entered in the book and no dates chosen.
// Tests that need another month change only the state; the book is addressed by day number alone.
class AppointmentPrintoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.month = 3;
        state.year = 1988;
        // All slots are blanked first, because setAppointment touches only the one slot it is
        // given, and the printout reads every half-hour of a chosen day.
        for (AppointmentSlot& slot : book.slots) slot.blank();
        const std::map<int, const DayTexts*> days = {
            {1, &MARCH_1}, {2, &MARCH_2}, {3, &MARCH_3}, {4, &MARCH_4}, {5, &MARCH_5}};
        for (const auto& [day, texts] : days) {
            for (const auto& [halfHour, text] : *texts) setAppointment(day, halfHour, text);
        }
    }

    void setAppointment(int day, int halfHour, const std::string& text) {
        // Slots run through the month, 22 to a day, counted from 1. March 2 at 9:00 is (2 - 1) *
        // 22 + 3 = 25.
        AppointmentSlot& slot = book.slots[(day - 1) * 22 + halfHour];
        // Blanking first lets a test replace one of the texts from SetUp without leaving the tail
        // of a longer one behind.
        slot.blank();
        slot.flag() = SLOT_IN_USE;
        // Slot text is numbered from 1 and holds 32 characters; anything longer is dropped here,
        // so the test texts must fit.
        for (std::size_t i = 0; i < text.size() && i < 32; ++i) {
            slot.text(i + 1) = static_cast<std::uint8_t>(text[i]);
        }
        book.dayHasAppointments[day] = 1;
    }

    // Flags are added to those already set, while the count is overwritten with the size of the
    // list. A test that chooses twice must reset the selection in between, and a date given twice
    // would make the count larger than the number of flags.
    void choose(const std::vector<int>& dates) {
        for (int d : dates) selection.chosen[d] = 1;
        selection.chosenCount = static_cast<std::int16_t>(dates.size());
    }

    CalendarState state;
    AppointmentBook book;
    PrintSelection selection;
    // The display must be declared before the screen: members are constructed in the order of
    // declaration, and the screen is built on the display.
    MemoryDisplay display;
    ScreenLayer screen{display};
};

// Formatting changes the selection it is given: the count drops by two for every block, whether
// the block holds two dates or one. Two or four dates therefore end at 0, and one, three or five
// end at -1.
TEST_F(AppointmentPrintoutTest, BlocksPagesAndFormFeeds) {
    const std::string block1 = expectedBlock("      Tuesday March 1,1988", MARCH_1);
    // The left header is 26 characters with its indent, so 21 blanks bring the right one to column
    // 47. The Thursday header below is one longer and takes 20.
    const std::string block12 = expectedBlock(
        "      Tuesday March 1,1988" + std::string(21, ' ') + "Wednesday March 2,1988", MARCH_1, &MARCH_2);
    const std::string block3 = expectedBlock("      Thursday March 3,1988", MARCH_3);
    const std::string block34 = expectedBlock(
        "      Thursday March 3,1988" + std::string(20, ' ') + "Friday March 4,1988", MARCH_3, &MARCH_4);
    const std::string block5 = expectedBlock("      Saturday March 5,1988", MARCH_5);

    struct Case {
        const char* name;
        std::vector<int> dates;
        std::string expected;
        int countAfter;
    };
    // The extra CRLF goes before every block except the first, even after a form feed. The form
    // feed follows the second block at once, whether that block is full or holds a lone date; the
    // fifth date makes a third block, so nothing follows it.
    const std::vector<Case> cases = {
        {"one date: the left column only, no form feed", {1}, block1, -1},
        {"two dates side by side, no form feed", {1, 2}, block12, 0},
        {"three: the lone third ends the page", {1, 2, 3}, block12 + CRLF + block3 + FF, -1},
        {"four: one full page", {1, 2, 3, 4}, block12 + CRLF + block34 + FF, 0},
        {"five: a second page with the fifth alone, no form feed",
         {1, 2, 3, 4, 5},
         block12 + CRLF + block34 + FF + CRLF + block5,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new selection for each case, because the last call lowered the count and choose does
        // not clear old flags.
        selection = PrintSelection{};
        choose(c.dates);

        std::string printed = formatAppointmentPrintout(state, book, selection);

        EXPECT_EQ(printed, c.expected);
        EXPECT_EQ(selection.chosenCount, c.countAfter);
    }
}

TEST_F(AppointmentPrintoutTest, RightHeaderStartsAtColumn47) {
    struct Case {
        int month;
        int year;
        int left;
        int right;
        std::string leftHeader;
        int blanks;
        std::string rightHeader;
    };
    // The blanks make up whatever the left header leaves short of 47: "      Wednesday March
    // 9,1988" is 28 characters and takes 19, while the September header is 33 and takes 14. The
    // cases vary the length of the weekday, the month, the date and the year.
    const std::vector<Case> cases = {
        {3, 1988, 9, 10, "      Wednesday March 9,1988", 19, "Thursday March 10,1988"},
        {3, 1988, 16, 17, "      Wednesday March 16,1988", 18, "Thursday March 17,1988"},
        {3, 1988, 10, 11, "      Thursday March 10,1988", 19, "Friday March 11,1988"},
        // The longest left header there is.
        {9, 1988, 28, 29, "      Wednesday September 28,1988", 14, "Thursday September 29,1988"},
        // A year of three digits still lines the right header up with its texts.
        {3, 988, 9, 10, "      Sunday March 9,988", 23, "Monday March 10,988"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftHeader);
        state.month = static_cast<std::int16_t>(c.month);
        state.year = static_cast<std::int16_t>(c.year);
        selection = PrintSelection{};
        choose({c.left, c.right});

        std::string printed = formatAppointmentPrintout(state, book, selection);

        ASSERT_EQ(printed.substr(0, 2), CRLF);
        // The header line lies between the CR LF that opens the block and the next one, so the
        // search starts at 2 to pass over the first pair.
        std::string headerLine = printed.substr(2, printed.find(CRLF, 2) - 2);
        EXPECT_EQ(headerLine, c.leftHeader + std::string(c.blanks, ' ') + c.rightHeader);
        EXPECT_EQ(headerLine.substr(47), c.rightHeader);
    }
}

TEST_F(AppointmentPrintoutTest, FullSlotPrintsItsFirst31CharactersByteForByte) {
    // 0x81 is u-umlaut in the PC's character set: it goes to the printer as it is.
    setAppointment(1, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // The literal is split after \x81 because a hex escape takes in every hex digit that follows,
    // and the "c" of the next piece is one. Both texts are exactly 32 characters, so the final "5"
    // and "Y" must be missing from the paper.
    setAppointment(2, 1,
                   "Br\x81"
                   "ckenstrasse 12, Zimmer 4011XY");
    choose({1, 2});

    std::string printed = formatAppointmentPrintout(state, book, selection);

    // The label with its trailing blank first occurs on the 8:00 line, since the header above has
    // no such text.
    std::size_t firstSlotLine = printed.find(" 8:00 ");
    ASSERT_NE(firstSlotLine, std::string::npos);
    std::string line = printed.substr(firstSlotLine, printed.find(CRLF, firstSlotLine) - firstSlotLine);
    EXPECT_EQ(line,
              " 8:00 ABCDEFGHIJKLMNOPQRSTUVWXYZ01234     8:00 Br\x81"
              "ckenstrasse 12, Zimmer 4011X");
    // 37 for the left half, 4 blanks between, then 5 + 1 + 31 for the right half.
    EXPECT_EQ(line.size(), 78u);
}

TEST_F(AppointmentPrintoutTest, DatesChosenOutOfOrderPrintInOrder) {
    // On the selection screen: 20 first, then round the month to 3.
    MemoryDisplay display;
    ScreenLayer screen{display};
    // The cursor starts on date 1, so 19 spaces bring it to 20. Enter marks that date and moves on
    // to 21; the 13 spaces of the next loop go by way of 31 and back to 1, ending on 3.
    for (int d = 1; d < 20; ++d) display.pushKey(KEY_SPACE);
    display.pushKey(KEY_ENTER);
    for (int d = 21; d <= 31 + 2; ++d) display.pushKey(KEY_SPACE);
    display.pushKey(KEY_ENTER);
    display.pushKey(KEY_ESC);
    choosePrintDates(state, selection, screen);
    ASSERT_EQ(selection.chosenCount, 2);

    std::string printed = formatAppointmentPrintout(state, book, selection);

    EXPECT_EQ(printed.substr(0, printed.find(CRLF, 2) + 2),
              CRLF + "      Thursday March 3,1988" + std::string(20, ' ') + "Sunday March 20,1988" + CRLF);
}

// The flags decide what prints. A count of 3 with one flag set must give one block with the left
// column only, without empty blocks or a form feed after it.
TEST_F(AppointmentPrintoutTest, CountClaimingMoreThanIsFlaggedPrintsTheFlaggedDatesOnly) {
    selection.chosen[4] = 1;
    selection.chosenCount = 3;

    std::string printed = formatAppointmentPrintout(state, book, selection);

    EXPECT_EQ(printed, expectedBlock("      Friday March 4,1988", MARCH_4));
}

TEST_F(AppointmentPrintoutTest, PrintsToTheSpoolInTheDataDirectory) {
    TempDir dir;
    choose({2, 3, 5});
    // The expected text is made from a copy, because formatting lowers the count and
    // printAppointments still needs the selection as chosen.
    PrintSelection copy = selection;
    const std::string expected = formatAppointmentPrintout(state, book, copy);

    EXPECT_EQ(printAppointments(state, book, selection, screen, dir.data()), "");

    auto spool = dir.read(PRINTER_DEVICE);
    ASSERT_TRUE(spool.has_value());
    EXPECT_EQ(std::string(spool->begin(), spool->end()), expected);
}

TEST_F(AppointmentPrintoutTest, NothingChosenOpensNoPrinter) {
    TempDir dir;

    // The empty string is also the result of a successful print, so the missing spool file is what
    // shows that nothing was opened.
    EXPECT_EQ(printAppointments(state, book, selection, screen, dir.data()), "");

    EXPECT_FALSE(dir.exists(PRINTER_DEVICE));
    EXPECT_TRUE(formatAppointmentPrintout(state, book, selection).empty());
}

TEST_F(AppointmentPrintoutTest, PrinterThatCannotBeOpenedPrintsNothing) {
    TempDir dir;
    // A directory under the printer's name makes opening it for writing fail, which leads to the
    // error message.
    std::filesystem::create_directory(dir.path() / PRINTER_DEVICE);
    choose({1, 2});

    EXPECT_EQ(printAppointments(state, book, selection, screen, dir.data()),
              "Not printed: LPT1: Is a directory");

    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / PRINTER_DEVICE));
}

// F4 in the calendar view, with the whole program running.
TEST(PrintFromCalendar, NothingChosenPrintsNothingAndTheViewComesBack) {
    struct Case {
        const char* name;
        std::vector<KeyCode> selectionKeys;
    };
    std::vector<KeyCode> chosenAndUnchosen = {KEY_ENTER};
    // Enter moved the cursor on to date 2, so 29 spaces take it through 30 and back to 1, where
    // the second Enter takes the mark away.
    for (int d = 2; d <= 30; ++d) chosenAndUnchosen.push_back(KEY_SPACE);  // round September to the 1st
    chosenAndUnchosen.push_back(KEY_ENTER);
    const std::vector<Case> cases = {
        {"Esc at once", {}},
        {"a date chosen and unchosen again", chosenAndUnchosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        MemoryDisplay& keys = harness.display();
        // The checks run later, inside harness.run, so the two lambdas share one snapshot: the
        // first fills it before F4 and the second compares against it after Esc.
        auto before = std::make_shared<ScreenModel>();
        keys.pushKey(KEY_ENTER);  // past the title
        keys.pushCheck([before](const ScreenModel& view) { *before = view; });
        keys.pushKey(KEY_F4);
        // This proves that F4 really opened the list; without it, a dead key would also leave the
        // view unchanged.
        keys.pushCheck([](const ScreenModel& screen) {
            EXPECT_EQ(testing::rowText(screen, 11).substr(0, 14), "September  1 _");
        });
        for (KeyCode key : c.selectionKeys) keys.pushKey(key);
        keys.pushKey(KEY_ESC);
        keys.pushCheck([before, &harness](const ScreenModel& view) {
            EXPECT_TRUE(view.cells == before->cells) << testing::screenDump(view);
            EXPECT_EQ(view.cursorShape, CursorShape::Hidden);
            // Looked at while the program is still running, and once more after it has ended, so a
            // printout made on the way out is caught too.
            EXPECT_FALSE(harness.dir().exists(PRINTER_DEVICE));
        });
        keys.pushKey(KEY_F10);

        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(keys.bells(), 0);
        EXPECT_FALSE(harness.dir().exists(PRINTER_DEVICE));
    }
}

TEST(PrintFromCalendar, ChosenDatesPrintWithTheirUnsavedAppointments) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);  // past the title
    keys.pushKey(KEY_INS);    // today at 8:00, not saved before the printout
    keys.typeText("Dentist");
    keys.pushKey(KEY_ENTER);
    keys.pushKey(KEY_F4);
    // Unlike the calendar, the list opens on date 1, not on today, so 27 spaces are needed to
    // reach the 28th. The first Enter moves on to the 29th by itself.
    for (int d = 1; d < 28; ++d) keys.pushKey(KEY_SPACE);
    keys.pushKeys({KEY_ENTER, KEY_ENTER, KEY_ESC});  // the 28th and the 29th
    // After Esc the calendar view must be back with its header, panel and key row. The month's
    // file must not exist yet, which shows that the printed text came from memory.
    keys.pushCheck([&harness](const ScreenModel& view) {
        EXPECT_EQ(testing::rowText(view, 1),
                  "║ S│ M│ T│ W│ T│ F│ S║" + std::string(18, ' ') + "Wednesday September 28,1988");
        EXPECT_EQ(testing::rowText(view, 11).substr(0, 14), "  8:00 Dentist");
        EXPECT_EQ(testing::rowText(view, 23).substr(0, 5), " <F1>");
        EXPECT_FALSE(harness.dir().exists("Sep88apt.dat"));
    });
    keys.pushKey(KEY_F10);

    EXPECT_EQ(harness.run(), 0);
    auto spool = harness.dir().read(PRINTER_DEVICE);
    ASSERT_TRUE(spool.has_value());
    const DayTexts september28 = {{1, "Dentist"}};
    const DayTexts september29 = {};
    EXPECT_EQ(std::string(spool->begin(), spool->end()),
              expectedBlock(
                  "      Wednesday September 28,1988" + std::string(14, ' ') + "Thursday September 29,1988",
                  september28, &september29));
    EXPECT_EQ(keys.bells(), 0);
}

}  // namespace
}  // namespace varnolik
