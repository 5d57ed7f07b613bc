// The line entry as key scripts over a slot under the hour bar: what the slot holds afterwards,
// what the screen shows, the bells; and Delete.
#include "appointments/line_entry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "appointment_test_support.h"
#include "appointments/day_panel.h"
#include "appointments/month_file.h"
#include "console/line_edit.h"
#include "console/memory_display.h"
#include "screen_text.h"

namespace varnolik::testing {
namespace {

// One key for each character. Meant for plain ASCII: a char above 127 may be negative, which is
// why the table gives codes such as 128 as numbers.
std::vector<KeyCode> typed(const std::string& text) { return std::vector<KeyCode>(text.begin(), text.end()); }

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LineEntry : public ::testing::Test {
protected:
    LineEntry() {
        clearBook(book);
        clearDayFlags(book);
        state = dateState(5, 9, 1988);
    }

    // The day's panel with the bar on `halfHour`, that slot holding `text`.
    void showSlot(int halfHour, const std::string& text) {
        // An empty text leaves the slot free and the day's flag alone, so a case can start on an
        // unused slot.
        AppointmentSlot& slot = book.slots[slotNumber(state.day, static_cast<std::int16_t>(halfHour))];
        if (!text.empty()) {
            slot.flag() = SLOT_IN_USE;
            for (std::size_t i = 0; i < text.size(); ++i)
                slot.text(i + 1) = static_cast<std::uint8_t>(text[i]);
            book.dayHasAppointments[state.day] = 1;
        }
        // Forces a draw, which puts the bar on half-hour 1; the loop then steps it to the wanted
        // slot as the space bar would. halfHour must be from 1 to 22, or the loop would not end.
        state.redrawPanel = 1;
        showDayPanel(state, book, screen);
        while (state.halfHour != halfHour) moveHourBar(state, book, screen);
    }

    // Follows state.halfHour, so the same call refers to another slot once the bar has moved.
    const AppointmentSlot& current() const { return book.slots[slotNumber(state.day, state.halfHour)]; }

    // The 32 cells of the current slot on the screen.
    std::string shown() const {
        SlotPosition at = slotPosition(state.halfHour);
        std::string text;
        for (int i = 0; i < SLOT_TEXT_WIDTH; ++i)
            text += static_cast<char>(screen.cell(at.row, at.column + i).character);
        return text;
    }
    bool shownReversed() const {
        SlotPosition at = slotPosition(state.halfHour);
        for (int i = 0; i < SLOT_TEXT_WIDTH; ++i) {
            if (screen.cell(at.row, at.column + i).attribute != ATTR_REVERSE) return false;
        }
        return true;
    }

    MemoryDisplay display;
    ScreenLayer screen{display};
    AppointmentBook book;
    CalendarState state;
};

// bells is the number of refused keys, and keysLeft the number still queued when the entry
// returns, which shows whether it stopped early enough.
struct EntryCase {
    const char* what;
    int halfHour;
    std::string oldText;
    std::vector<KeyCode> keys;
    std::string stored;  // text positions 1..32 afterwards, without the filling blanks
    int bells;
    std::size_t keysLeft;
};

TEST_F(LineEntry, KeyScripts) {
    // Exactly 32 characters fill the slot, and the entry then ends without an Enter. The extra Z
    // must stay in the queue for whoever reads next, hence one key left in that case.
    const std::string thirtyTwo = "Meet the builders at the station";
    ASSERT_EQ(thirtyTwo.size(), 32u);
    // Codes 32 to 128 are text; 31 and 129 lie just outside. In the last case ten refused keys
    // give ten bells before the k is taken. The old text goes even when Enter is the first key.
    const EntryCase cases[] = {
        {"Enter at once", 1, "Old appointment text", {KEY_ENTER}, "", 0, 0},
        {"five letters over a longer text", 4, "A much longer appointment text", typed("Hello") + typed("\r"),
         "Hello", 0, 0},
        {"the 32nd character ends it", 12, "", typed(thirtyTwo) + typed("Z"), thirtyTwo, 0, 1},
        {"a rejected key in the middle", 22, "", typed("ab") + std::vector<KeyCode>{KEY_F1} + typed("c\r"),
         "abc", 1, 0},
        {"Backspace to the start", 1, "Keep",
         typed("abc") + std::vector<KeyCode>{KEY_BACKSPACE, 8, 8, KEY_ENTER}, "", 0, 0},
        {"Left erases backwards and the next key overtypes", 1, "",
         typed("xyz") + std::vector<KeyCode>{KEY_LEFT, KEY_LEFT} + typed("Q\r"), "xQ", 0, 0},
        {"Backspace and Left at the first position beep", 11, "Old",
         std::vector<KeyCode>{KEY_BACKSPACE, KEY_LEFT} + typed("a\r"), "a", 2, 0},
        {"127 and 128 are taken", 1, "", {127, 128, KEY_ENTER}, "\x7F\x80", 0, 0},
        {"129, 31 and the calendar's keys beep",
         1,
         "",
         {129, 31, 255, 0, KEY_ESC, KEY_INS, KEY_DEL, KEY_UP, KEY_RIGHT, KEY_F10, 'k', KEY_ENTER},
         "k",
         10,
         0},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        showSlot(c.halfHour, c.oldText);
        // The display and its count live through all the cases, so each case measures the
        // difference.
        int bellsBefore = display.bells();
        for (KeyCode key : c.keys) display.pushKey(key);

        insertAppointment(state, book, screen);

        std::string stored = padded(c.stored);
        // The slot counts as in use even when nothing was typed: Enter at once stores 32 blanks
        // and still marks the slot and the day.
        EXPECT_EQ(current().flag(), SLOT_IN_USE);
        EXPECT_EQ(describeBytes(bytesOf(slotText(book, slotNumber(state.day, state.halfHour)))),
                  describeBytes(bytesOf(stored)));
        // Byte 0 is the flag and bytes 1 to 32 are the text, so the closing carriage return is
        // byte 33.
        EXPECT_EQ(current().bytes[SLOT_TEXT_WIDTH + 1], 13);
        EXPECT_EQ(describeBytes(bytesOf(shown())), describeBytes(bytesOf(stored)));
        EXPECT_TRUE(shownReversed()) << "the typed text shows in reverse video over the bar";
        EXPECT_EQ(display.bells() - bellsBefore, c.bells);
        EXPECT_EQ(display.keysLeft(), c.keysLeft);
        EXPECT_EQ(book.dayHasAppointments[state.day], 1);
        EXPECT_TRUE(monthHasUnsavedChanges(book));
        EXPECT_FALSE(screen.cursorVisible());

        // The next case starts from a fresh day.
        while (display.keysLeft() > 0) screen.readKey();
        clearBook(book);
        clearDayFlags(book);
        // Emptied along with the book, so that the unsaved changes found in the next case come
        // from its own entry.
        book.savedImage.clear();
    }
}

// Backspace changes the screen and the cursor at once, but the record keeps the old character. The
// end of the entry has to blank everything from the cursor on, or the b would be saved after the
// a.
TEST_F(LineEntry, BackspaceBlanksTheScreenButNotTheRecordUntilTheEnd) {
    showSlot(12, "");
    SlotPosition at = slotPosition(12);
    display.typeText("ab");
    display.pushCheck([&](const ScreenModel& model) {
        EXPECT_EQ(model.cursorColumn, at.column + 2);
        EXPECT_EQ(model.cursorShape, CursorShape::Underline);
    });
    display.pushKey(KEY_BACKSPACE);
    display.pushCheck([&](const ScreenModel& model) {
        EXPECT_EQ(model.cursorRow, at.row);
        EXPECT_EQ(model.cursorColumn, at.column + 1);
        EXPECT_EQ(model.cells[at.row][at.column + 1].character, ' ');
        EXPECT_EQ(model.cells[at.row][at.column + 1].attribute, ATTR_REVERSE);
        EXPECT_EQ(current().text(2), 'b') << "the stored character waits to be overtyped";
    });
    display.pushKey(KEY_ENTER);
    insertAppointment(state, book, screen);
    EXPECT_EQ(slotText(book, slotNumber(state.day, 12)), padded("a"));
}

TEST_F(LineEntry, StopRequestEndsTheEntryAsEnterWould) {
    showSlot(3, "Old appointment text");
    display.typeText("Hi");
    display.pushStop(SIGTERM);
    // The entry has to finish the record before the exception leaves it: the tail of the longer
    // old text is blanked, the carriage return set, the day marked and the cursor hidden. A save
    // made on the way out then finds a whole slot.
    EXPECT_THROW(insertAppointment(state, book, screen), StopRequested);
    EXPECT_EQ(slotText(book, slotNumber(state.day, 3)), padded("Hi"));
    EXPECT_EQ(current().bytes[SLOT_TEXT_WIDTH + 1], 13);
    EXPECT_EQ(shown(), padded("Hi"));
    EXPECT_EQ(book.dayHasAppointments[state.day], 1);
    EXPECT_TRUE(monthHasUnsavedChanges(book));
    EXPECT_FALSE(screen.cursorVisible());
}

TEST_F(LineEntry, NotePadWidthEndsAtTheSeventiethCharacter) {
    // The editor takes its width from the text it is given, so the 70-character line ends at 70
    // just as the slot ends at 32. The 71st character stays queued.
    TextRecord<70> line;
    line.blank();
    std::string text;
    for (int i = 0; i < 71; ++i) text += static_cast<char>('a' + i % 26);
    display.typeText(text);

    editLine(line.text(), 3, 5, screen);

    // insertAppointment marks its slot as in use; editLine by itself leaves the flag blank.
    EXPECT_EQ(line.flag(), 32) << "the entry types the text and nothing beside it";
    EXPECT_EQ(std::string(line.bytes.begin() + 1, line.bytes.begin() + 71), text.substr(0, 70));
    EXPECT_EQ(line.bytes[71], 13);
    EXPECT_EQ(rowText(screen.model(), 3), "     " + text.substr(0, 70));
    EXPECT_EQ(display.keysLeft(), 1u);
}

TEST_F(LineEntry, DeleteErasesTheSlotAndClearsTheDayWhenItWasTheLast) {
    showSlot(2, "Dentist");
    // Flagged but without text: a slot's flag, not its contents, decides whether the day still has
    // an appointment.
    book.slots[slotNumber(state.day, 15)].flag() = SLOT_IN_USE;

    deleteAppointment(state, book, screen);
    EXPECT_EQ(current().flag(), 32);
    EXPECT_EQ(slotText(book, slotNumber(state.day, 2)), padded(""));
    EXPECT_EQ(shown(), padded(""));
    EXPECT_TRUE(shownReversed()) << "the erased slot still shows the bar";
    EXPECT_EQ(book.dayHasAppointments[state.day], 1) << "8:30 went, 3:30 is still there";
    EXPECT_TRUE(monthHasUnsavedChanges(book));

    // Set directly, without moving the bar, since this part is about the day's flag. With
    // half-hour 15 gone no slot of the day is in use.
    state.halfHour = 15;
    deleteAppointment(state, book, screen);
    EXPECT_EQ(book.dayHasAppointments[state.day], 0);
}

TEST_F(LineEntry, DeletingAFreeSlotIsNoChangeToSave) {
    showSlot(2, "");
    deleteAppointment(state, book, screen);
    EXPECT_FALSE(monthHasUnsavedChanges(book));
    EXPECT_EQ(shown(), padded(""));
    // Slot numbers start at 1, so slot 0 belongs to no day, and a delete must leave its zero bytes
    // as they are.
    for (std::uint8_t byte : book.slots[0].bytes) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace varnolik::testing
