// An event's summary as the 32 code page 437 bytes of a slot: characters the code page has are
// kept, others transliterated to their nearest (a low double quote to ", the euro sign to EUR,
// the letters of another script to a Latin reading) and whatever is left becomes ?; line breaks, tabs and
// other control characters become blanks, and the text is cut to the slot's width. Each kind of loss is told
// apart so that it can be reported.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "appointments/appointment_book.h"

namespace varnolik::ical {

// A slot's text positions, as the book has them.
inline constexpr std::size_t SLOT_TEXT_BYTES = SLOT_TEXT_WIDTH;

struct SlotText {
    std::array<std::uint8_t, SLOT_TEXT_BYTES> bytes{};  // filled with blanks
    bool transliterated = false;  // a character without a code page 437 form was spelt otherwise
    // Letters of another script spelt out in Latin ones: a reading, not the words. Han characters
    // are read as Chinese pinyin, whatever language they are written in.
    bool pinyin = false;
    bool otherScript = false;
    bool unknown = false;   // a character (or a byte that is not UTF-8) became ?
    bool controls = false;  // a line break, tab or other control character became a blank
    bool cut = false;       // the text was longer than a slot and was cut
    bool changed() const { return transliterated || pinyin || otherScript || unknown || controls || cut; }
};

// `prefix` ("10:15 ", "All day ") is plain ASCII and is put before the summary.
SlotText toSlotText(std::string_view prefix, std::string_view utf8Summary);

// The slot's bytes back as UTF-8 with trailing blanks trimmed, for reports.
std::string slotTextForReport(const std::array<std::uint8_t, SLOT_TEXT_BYTES>& bytes);

// What was lost, as the words of a report line ("transliterated, cut to 32 bytes").
std::string describeLosses(const SlotText& text);

}  // namespace varnolik::ical
