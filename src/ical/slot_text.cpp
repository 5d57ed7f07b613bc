// Slot text in and out of UTF-8. Only the calendar's own table is used: iconv's IBM437 differs
// from it (byte 127 for one), and a round trip must give back the very bytes of the month file.
#include "ical/slot_text.h"

#include "console/cp437.h"

namespace varnolik::ical {

std::string recordTextUtf8(std::span<const std::uint8_t> text) {
    std::size_t length = 0;
    while (length < text.size() && text[length] != RECORD_TERMINATOR) ++length;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0)) --length;
    return cp437TextToUtf8(text.first(length));
}

std::string slotTextUtf8(const AppointmentSlot& slot) {
    return recordTextUtf8(std::span<const std::uint8_t>(slot.bytes).subspan(1, SLOT_TEXT_WIDTH));
}

std::string noteTextUtf8(const NoteLine& line) {
    return recordTextUtf8(std::span<const std::uint8_t>(line.bytes).subspan(1, NOTE_TEXT_WIDTH));
}

Cp437Text utf8ToCp437(std::string_view utf8) {
    Cp437Text result;
    for (std::size_t at = 0; at < utf8.size();) {
        std::optional<char32_t> character = nextUtf8CodePoint(utf8, at);
        if (!character) {
            result.bytes += '?';
            result.invalidUtf8 = true;
        } else if (auto byte = unicodeToCp437(*character)) {
            result.bytes += static_cast<char>(*byte);
        } else {
            result.bytes += '?';
            result.unmapped.push_back(*character);
        }
    }
    return result;
}

}  // namespace varnolik::ical
