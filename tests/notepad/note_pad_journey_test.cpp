// The whole calendar with the note pad: notes typed on two pages after F5, kept in notepad.dat
// at F10, and shown again in the next run.
#include <gtest/gtest.h>

#include <string>

#include "desk_harness.h"
#include "notepad/note_pad.h"
#include "screen_text.h"

namespace varnolik {
namespace {

using testing::Bytes;
using testing::describeBytes;
using testing::DeskHarness;
using testing::record16;
using testing::rowsAre;

// Text must be at most 70 characters: a longer one makes the unsigned subtraction wrap, and the
// string constructor throws. "Buy a printer ribbon" has 20, so 50 blanks follow.
std::string padded(const std::string& text) { return text + std::string(70 - text.size(), ' '); }

// One row of the pad as drawn: the number is right-aligned to two columns, so rows 9 and 10 start
// their text in the same column.
std::string lineRow(int r, const std::string& text) {
    std::string number = std::to_string(r);
    if (r < 10) number.insert(number.begin(), ' ');
    return "║" + number + ". " + padded(text) + " ║";
}

TEST(NotePadJourney, NotesTypedOnTwoPagesAreKeptFromOneRunToTheNext) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();

    keys.pushKeys({KEY_ENTER, KEY_F5, KEY_INS});  // the title screen's key, then the note pad
    keys.typeText("Buy a printer ribbon");
    keys.pushKeys({KEY_ENTER, KEY_SPACE, KEY_INS});
    keys.typeText("Call Ann about Friday");
    keys.pushKeys({KEY_ENTER, KEY_PGDN, KEY_SPACE, KEY_SPACE, KEY_INS});
    keys.typeText("Row 3 of page 2");
    keys.pushKeys({KEY_ENTER, KEY_ESC, KEY_F10});
    ASSERT_EQ(harness.run(), 0);

    Bytes expected = record16(1, padded("Buy a printer ribbon"));
    for (const Bytes& more :
         {record16(2, padded("Call Ann about Friday")), record16(18, padded("Row 3 of page 2"))}) {
        expected.insert(expected.end(), more.begin(), more.end());
    }
    std::optional<Bytes> saved = harness.dir().read(NOTE_PAD_FILE);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 216u);
    EXPECT_EQ(*saved, expected) << describeBytes(*saved);

    // The second run shares the harness and its directory, so what it shows can only come from the
    // saved file.
    keys.pushKeys({KEY_ENTER, KEY_F5});
    keys.pushCheck([](const ScreenModel& m) {
        EXPECT_TRUE(rowsAre(m, {{3, lineRow(1, "Buy a printer ribbon")},
                                {4, lineRow(2, "Call Ann about Friday")},
                                {5, lineRow(3, "")}}));
    });
    keys.pushKey(KEY_PGDN);
    // Rows are numbered from 1 again on each page, so record 18 appears as 3.
    keys.pushCheck([](const ScreenModel& m) {
        EXPECT_TRUE(
            rowsAre(m, {{3, lineRow(1, "")}, {4, lineRow(2, "")}, {5, lineRow(3, "Row 3 of page 2")}}));
    });
    keys.pushKeys({KEY_ESC, KEY_F10});
    ASSERT_EQ(harness.run(), 0);
    // F10 without an edit must leave the same 216 bytes.
    EXPECT_EQ(harness.dir().read(NOTE_PAD_FILE), expected);
    // Keys still queued would mean the run ended early, perhaps before a check was reached.
    EXPECT_EQ(keys.keysLeft(), 0u);
}

}  // namespace
}  // namespace varnolik
