// The day panel: its layout, the rule that skips a redraw between two empty days, and the hour
// bar's moves, including its wrap from 6:30 back to 8:00.
#include "appointments/day_panel.h"

#include <gtest/gtest.h>

#include "appointment_test_support.h"
#include "appointments/month_file.h"
#include "console/memory_display.h"
#include "screen_text.h"

namespace varnolik::testing {
namespace {

// Builds an expected attribute row: '.' for each normal cell before the bar, 'R' for each reversed
// one. bar(7, 32) puts the bar on columns 7 to 38, bar(46, 32) on columns 46 to 77.
std::string bar(int column, int width) { return std::string(column, '.') + std::string(width, 'R'); }

class DayPanel : public ::testing::Test {
protected:
    // The book starts with no appointments, so without redrawPanel set the first draw of day 5
    // would be skipped as a move between two empty days.
    DayPanel() {
        clearBook(book);
        clearDayFlags(book);
        state = dateState(5, 9, 1988);
        state.redrawPanel = 1;
    }

    // Text positions count from 1, and a text may be at most 32 characters long. The day's flag is
    // set by hand because the redraw rule reads it; a slot filled without it would leave the day
    // counted as empty.
    void put(int day, int halfHour, const std::string& text) {
        AppointmentSlot& slot =
            book.slots[slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(halfHour))];
        slot.flag() = SLOT_IN_USE;
        for (std::size_t i = 0; i < text.size(); ++i) slot.text(i + 1) = static_cast<std::uint8_t>(text[i]);
        book.dayHasAppointments[day] = 1;
    }

    // Every cell '#' in reverse video, so that whatever a draw leaves alone shows.
    void fillScreen() {
        screen.currentAttribute = ATTR_REVERSE;
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                screen.setCursor(row, column);
                screen.writeCell('#');
            }
        }
        // Back to normal video, so that the reverse cells a test finds later are either left over
        // from this fill or set by the code under test.
        screen.currentAttribute = ATTR_NORMAL;
    }

    void space() { moveHourBar(state, book, screen); }

    const ScreenModel& model() const { return screen.model(); }

    MemoryDisplay display;
    // Declared after the display because it is constructed from a reference to it, and members are
    // built in the order of declaration.
    ScreenLayer screen{display};
    AppointmentBook book;
    CalendarState state;
};

TEST_F(DayPanel, DrawsLabelsTextsAndKeyHelpWithTheBarOnEightOClock) {
    put(5, 1, "Dentist");
    put(5, 12, "Lunch with Ann");
    put(5, 11, std::string(32, 'x'));
    put(5, 22, "Train home");
    // Anything but 1 will do: the draw itself must bring the bar back to 8:00.
    state.halfHour = 9;
    fillScreen();

    showDayPanel(state, book, screen);

    const std::string hashes(80, '#');
    // Row 9 and the first cell of row 10 keep their '#', which marks where the panel's area
    // begins. Row 22 has no text but must come out blank. The 32 x's fill columns 7 to 38 and must
    // not run into the 6:30 label.
    EXPECT_TRUE(rowsAre(
        model(), {
                     {9, hashes},
                     {10, "#"},
                     {11, "  8:00 Dentist                           1:30 Lunch with Ann"},
                     {12, "  8:30                                   2:00"},
                     {20, " 12:30                                   6:00"},
                     {21, "  1:00 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx  6:30 Train home"},
                     {22, ""},
                     {23, " <F1> Last Month  <F3> Today  <F5> Note Pad  <DEL> Delete  <CURSOR> Move Date"},
                     {24, " <F2> Next Month  <F4> Print  <F10> Quit     <INS> Insert  <SPACEBAR> Move Hour"},
                 }));
    EXPECT_TRUE(
        attrRowsAre(model(), {{9, std::string(80, 'R')}, {10, "R"}, {11, bar(7, 32)}, {12, ""}, {21, ""}}));
    // A draw also uses up the redraw request and leaves the attribute normal, so the reverse video
    // of the bar does not spill into what is written next.
    EXPECT_EQ(state.halfHour, 1);
    EXPECT_EQ(state.redrawPanel, 0);
    EXPECT_EQ(screen.currentAttribute, ATTR_NORMAL);
}

TEST_F(DayPanel, RedrawIsSkippedOnlyBetweenTwoDaysWithoutAppointments) {
    // Day 7 is the one day with an appointment. It lies in row 21, so rows 10 and 12, checked
    // below, look the same whichever day is drawn.
    put(7, 22, "Only one at 6:30");
    struct Case {
        const char* what;
        int redrawPanel, previousDay, day;
        bool draws;
    } cases[] = {
        {"between two empty days", 0, 4, 5, false},
        {"before the first move", 0, 0, 5, false},
        {"onto a day with appointments", 0, 5, 7, true},
        {"off a day with appointments", 0, 7, 8, true},
        {"after an Insert", 1, 4, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillScreen();
        // Set afresh for each case, since a draw clears redrawPanel and moves halfHour to 1.
        // Starting from 6 tells a draw, which resets it, from a skip, which leaves it alone.
        state.redrawPanel = static_cast<std::int16_t>(c.redrawPanel);
        state.previousDay = static_cast<std::int16_t>(c.previousDay);
        state.day = static_cast<std::int16_t>(c.day);
        state.halfHour = 6;

        showDayPanel(state, book, screen);

        if (c.draws) {
            EXPECT_TRUE(rowsAre(model(), {{10, "#"}, {12, "  8:30                                   2:00"}}));
            EXPECT_EQ(state.halfHour, 1);
        } else {
            EXPECT_TRUE(rowsAre(model(), {{10, std::string(80, '#')}, {12, std::string(80, '#')}}));
            EXPECT_TRUE(attrRowsAre(model(), {{12, std::string(80, 'R')}}));
            EXPECT_EQ(state.halfHour, 6);
        }
    }
}

TEST_F(DayPanel, SpaceBarStepsAcrossTheColumnsAndWrapsFromSixThirtyToEight) {
    showDayPanel(state, book, screen);
    // Ten steps from 1 lead to 11, the last half hour of the left column, in row 21.
    for (int step = 1; step <= 10; ++step) space();
    ASSERT_EQ(state.halfHour, 11);
    EXPECT_TRUE(attrRowsAre(model(), {{11, ""}, {21, bar(7, 32)}}));

    space();  // 1:00 to 1:30: from the foot of the left column to the head of the right
    EXPECT_EQ(state.halfHour, 12);
    EXPECT_TRUE(attrRowsAre(model(), {{11, bar(46, 32)}, {21, ""}}));

    for (int step = 13; step <= 22; ++step) space();
    EXPECT_EQ(state.halfHour, 22);
    EXPECT_TRUE(attrRowsAre(model(), {{11, ""}, {20, ""}, {21, bar(46, 32)}}));

    space();  // 23 is 8:00 again, and 6:30 goes back to normal
    EXPECT_EQ(state.halfHour, 1);
    EXPECT_TRUE(attrRowsAre(model(), {{11, bar(7, 32)}, {21, ""}}));
    // The rows passed on the way down must not keep a piece of the bar either.
    for (int row = 12; row <= 20; ++row) EXPECT_EQ(attrRow(model(), row), "") << "row " << row;
}

TEST_F(DayPanel, TextStopsAtACarriageReturnInEitherColumn) {
    TempDir dir;
    dir.write("Sep88apt.dat", fixtureBytes("carriage_return_in_text.dat"));
    // The file is named for September 1988 because loadMonth looks for the month held in state.
    loadMonth(monthOf(state), book, dir.data());
    state.day = 1;
    state.redrawPanel = 1;

    showDayPanel(state, book, screen);
    EXPECT_TRUE(rowsAre(model(), {{13, "  9:00 Call Bob                          2:30 Gym"}}));

    space();
    space();
    // The bar is as wide as the text before the carriage return: 8 cells for "Call Bob", and 3 for
    // "Gym" below, where an empty slot gets all 32.
    EXPECT_TRUE(attrRowsAre(model(), {{11, ""}, {13, bar(7, 8)}}));
    while (state.halfHour < 14) space();
    EXPECT_TRUE(attrRowsAre(model(), {{13, bar(46, 3)}}));
}

TEST_F(DayPanel, ControlBytesInATextShowAsGlyphsAndMoveNothing) {
    // 7, 8 and 10 from a month file: the dot, the inverse dot and the inverse ring, with no bell
    // and the cursor never sent back or down over the rest of the panel.
    put(5, 1, "a\a\b\nz");
    put(5, 12, "\n\b\a");
    fillScreen();

    showDayPanel(state, book, screen);

    // Seven cells of label and five of text, then 28 blanks, bring the right column's label to
    // column 40 and its text to column 46.
    const std::string left = "  8:00 a\u2022\u25d8\u25d9z";  // columns 0..11
    EXPECT_TRUE(rowsAre(model(), {{11, left + std::string(28, ' ') + " 1:30 \u25d9\u25d8\u2022"},
                                  {12, "  8:30                                   2:00"}}));
    EXPECT_EQ(display.bells(), 0);
    EXPECT_TRUE(attrRowsAre(model(), {{11, bar(7, 32)}}));
    // Eleven steps take the bar from 1 to 12, so both texts with control bytes are rewritten: the
    // first going back to normal, the second turning reverse.
    for (int halfHour = 2; halfHour <= 12; ++halfHour) space();
    // The bar's cell writes keep the bytes too.
    EXPECT_TRUE(attrRowsAre(model(), {{11, bar(46, 32)}}));
    EXPECT_TRUE(rowsAre(model(), {{11, left + std::string(28, ' ') + " 1:30 \u25d9\u25d8\u2022"}}));
}

TEST(SlotPosition, LeftColumnThenRightColumn) {
    // The first and last half hour of each column: the row is halfHour + 10 on the left and
    // halfHour - 1 on the right, so 11 gives row 21 and 12 gives row 11.
    struct Case {
        int halfHour, row, column;
    } cases[] = {{1, 11, 7}, {11, 21, 7}, {12, 11, 46}, {22, 21, 46}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halfHour);
        SlotPosition at = slotPosition(c.halfHour);
        EXPECT_EQ(at.row, c.row);
        EXPECT_EQ(at.column, c.column);
    }
    // The labels are indexed by half hour from 1, like the slots, and padded to five characters so
    // that the colons line up.
    EXPECT_STREQ(TIME_LABELS[1], " 8:00");
    EXPECT_STREQ(TIME_LABELS[11], " 1:00");
    EXPECT_STREQ(TIME_LABELS[22], " 6:30");
}

}  // namespace
}  // namespace varnolik::testing
