// The text of a slot or note line as the screens show it (up to the first 13), in UTF-8
// through the calendar's own code page 437 table, and the way back for text coming in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/appointment_book.h"
#include "notepad/note_pad.h"

namespace varnolik::ical {

// Text bytes (record positions 1..W) up to the first 13, decoded from code page 437, with
// trailing blanks dropped. Bytes 1..31 and 127 are their pictures, as on the screen.
std::string recordTextUtf8(std::span<const std::uint8_t> text);
std::string slotTextUtf8(const AppointmentSlot& slot);
std::string noteTextUtf8(const NoteLine& line);

struct Cp437Text {
    std::string bytes;               // one code page 437 byte per character
    std::vector<char32_t> unmapped;  // characters with no code page 437 form, each written '?'
    bool invalidUtf8 = false;        // a malformed sequence, written '?'
};

// UTF-8 to code page 437, character for character; nothing is transliterated here.
Cp437Text utf8ToCp437(std::string_view utf8);

}  // namespace varnolik::ical
