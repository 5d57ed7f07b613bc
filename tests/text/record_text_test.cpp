// Slot text through the calendar's code page 437 table: what the screens show, in UTF-8, and
// back to the same bytes.
#include "text/record_text.h"

#include <gtest/gtest.h>

#include "appointments/appointment_book.h"
#include "notepad/note_pad.h"
#include "text/cp437.h"

namespace varnolik {
namespace {

// Text past SLOT_TEXT_WIDTH bytes is dropped without an error, so a longer run must be split over
// several slots by the caller. Text positions count from 1, hence the i + 1.
AppointmentSlot slotOf(std::string_view text) {
    AppointmentSlot slot;
    slot.blank();
    slot.flag() = SLOT_IN_USE;
    for (std::size_t i = 0; i < text.size() && i < SLOT_TEXT_WIDTH; ++i)
        slot.text(i + 1) = static_cast<std::uint8_t>(text[i]);
    return slot;
}

// The run starts at 32 because lower bytes cannot all come back: 13 ends the shown text and 0
// shows as a blank.
TEST(SlotText, EveryByteFrom32To255ComesBackThroughUtf8) {
    for (int start = 32; start < 256; start += SLOT_TEXT_WIDTH) {
        std::string bytes;
        // b is an int so that it can reach 256 and end the last, shorter run.
        for (int b = start; b < start + SLOT_TEXT_WIDTH && b < 256; ++b) bytes += static_cast<char>(b);
        // A leading blank is text; only trailing blanks are trimmed.
        std::string utf8 = shownTextUtf8(slotOf(bytes));
        Cp437Text back = utf8ToCp437(utf8);
        EXPECT_TRUE(back.unmapped.empty());
        EXPECT_FALSE(back.invalidUtf8);
        // Only byte 32 is trimmed here, so a 255 at the end of the last run must come back as
        // itself.
        std::string expected = bytes;
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        EXPECT_EQ(back.bytes, expected) << "from byte " << start;
    }
}

TEST(SlotText, ShowsWhatTheScreenShows) {
    struct Case {
        // A std::string built with a length keeps NUL bytes, which a plain literal would end at.
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"Dentist", "Dentist"},
        {"Caf\x82 au lait   ", "Café au lait"},
        {std::string("Half\rhidden"), "Half"},  // the screens stop at the first 13
        {"\x01\x7f\xfe", "☺⌂■"},                // pictures, never control characters
        {"   ", ""},
        {std::string("x\0\0", 3), "x"},  // 0 shows as a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(shownTextUtf8(slotOf(c.bytes)), c.utf8);
    }
}

TEST(SlotText, Utf8WithoutACodePage437FormIsMarked) {
    // The three bytes of € become a single '?', while é becomes the one byte 0x82.
    Cp437Text text = utf8ToCp437("\xE2\x82\xAC 5 \xC3\xA9");  // € 5 é
    EXPECT_EQ(text.bytes, "? 5 \x82");
    ASSERT_EQ(text.unmapped.size(), 1u);
    EXPECT_EQ(text.unmapped[0], U'€');

    // In turn: a lead byte without its continuation, a continuation alone, an overlong form and a
    // surrogate.
    for (std::string bad : {std::string("\xC3"), std::string("\x80"), std::string("\xE0\x80\xAF"),
                            std::string("\xED\xA0\x80")}) {
        Cp437Text broken = utf8ToCp437("a" + bad + "b");
        EXPECT_TRUE(broken.invalidUtf8);
        EXPECT_EQ(broken.bytes.front(), 'a');
        // The lone \xC3 must not swallow the b after it.
        EXPECT_EQ(broken.bytes.back(), 'b');
        // How many '?' stand for the broken bytes is left open.
        EXPECT_EQ(broken.bytes.find_first_not_of("ab?"), std::string::npos);
    }
}

TEST(SlotText, NoteLinesAreReadTheSameWay) {
    NoteLine line;
    line.blank();
    line.flag() = SLOT_IN_USE;
    std::string text = "Call the bank \x9c 5";  // £
    // No width is checked here, so the text must fit the line.
    for (std::size_t i = 0; i < text.size(); ++i) line.text(i + 1) = static_cast<std::uint8_t>(text[i]);
    EXPECT_EQ(shownTextUtf8(line), "Call the bank £ 5");
}

}  // namespace
}  // namespace varnolik
