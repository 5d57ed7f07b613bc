// Slot and note text in and out of UTF-8. Only the calendar's own table is used: iconv's IBM437
// differs from it (byte 127 for one), and a round trip must give back the very bytes of the
// month file.
#include "text/record_text.h"

#include <algorithm>

#include "text/cp437.h"

namespace varnolik {

std::span<const std::uint8_t> shownText(std::span<const std::uint8_t> text) {
    std::size_t end =
        static_cast<std::size_t>(std::find(text.begin(), text.end(), RECORD_TERMINATOR) - text.begin());
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == 0)) --end;
    return text.first(end);
}

std::string shownTextUtf8(std::span<const std::uint8_t> text) { return cp437TextToUtf8(shownText(text)); }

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

}  // namespace varnolik
