// Slot text in and out of UTF-8. Only the calendar's own table is used: iconv's IBM437 differs
// from it (byte 127 for one), and a round trip must give back the very bytes of the month file.
#include "ical/slot_text.h"

#include "console/cp437.h"

namespace varnolik::ical {

std::string recordTextUtf8(std::span<const std::uint8_t> text) {
    std::size_t length = 0;
    while (length < text.size() && text[length] != RECORD_TERMINATOR) ++length;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0)) --length;
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) out += cp437ToUtf8(text[i]);
    return out;
}

std::string slotTextUtf8(const AppointmentSlot& slot) {
    return recordTextUtf8(std::span<const std::uint8_t>(slot.bytes).subspan(1, SLOT_TEXT_WIDTH));
}

std::string noteTextUtf8(const NoteLine& line) {
    return recordTextUtf8(std::span<const std::uint8_t>(line.bytes).subspan(1, NOTE_TEXT_WIDTH));
}

Cp437Text utf8ToCp437(std::string_view utf8) {
    Cp437Text result;
    std::size_t at = 0;
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    while (at < utf8.size()) {
        unsigned char lead = byteAt(at);
        char32_t character = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            character = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            character = lead & 0x1F;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            character = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            character = lead & 0x07;
            length = 4;
        }
        bool valid = length > 0 && at + length <= utf8.size();
        for (std::size_t i = 1; valid && i < length; ++i) {
            unsigned char next = byteAt(at + i);
            if ((next & 0xC0) != 0x80) valid = false;
            character = character << 6 | (next & 0x3F);
        }
        // Overlong forms and surrogates are as malformed as a stray continuation byte.
        if (valid && ((length == 3 && character < 0x800) || (length == 4 && character < 0x10000) ||
                      (character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF))
            valid = false;
        if (!valid) {
            result.bytes += '?';
            result.invalidUtf8 = true;
            ++at;
            continue;
        }
        at += length;
        if (auto byte = unicodeToCp437(character)) {
            result.bytes += static_cast<char>(*byte);
        } else {
            result.bytes += '?';
            result.unmapped.push_back(character);
        }
    }
    return result;
}

}  // namespace varnolik::ical
