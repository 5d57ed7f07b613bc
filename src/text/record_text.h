// The text of a slot or a note line as every command shows it: its bytes up to the first
// carriage return (13), with trailing blanks and NUL bytes dropped; in UTF-8 through the
// calendar's own code page 437 table, and the way back for text coming in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_record.h"

namespace varnolik {

// The shown part of a record's text positions.
std::span<const std::uint8_t> shownText(std::span<const std::uint8_t> text);
template <std::size_t Width>
std::span<const std::uint8_t> shownText(const TextRecord<Width>& record) {
    return shownText(std::span<const std::uint8_t>(record.bytes).subspan(1, Width));
}

// The shown text decoded from code page 437. Bytes 1..31 and 127 are their pictures, as on the
// screen.
std::string shownTextUtf8(std::span<const std::uint8_t> text);
template <std::size_t Width>
std::string shownTextUtf8(const TextRecord<Width>& record) {
    return shownTextUtf8(std::span<const std::uint8_t>(record.bytes).subspan(1, Width));
}

struct Cp437Text {
    std::string bytes;               // one code page 437 byte per character
    std::vector<char32_t> unmapped;  // characters with no code page 437 form, each written '?'
    bool invalidUtf8 = false;        // a malformed sequence, written '?'
};

// UTF-8 to code page 437, character for character; nothing is transliterated here.
Cp437Text utf8ToCp437(std::string_view utf8);

}  // namespace varnolik
