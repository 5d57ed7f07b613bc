// The 256 glyphs of code page 437 and the reverse lookup.
#include "text/cp437.h"

namespace varnolik {

// clang-format off
const std::array<char32_t, 256> CP437_TO_UNICODE{{
    U'\x0000', U'\x263A', U'\x263B', U'\x2665', U'\x2666', U'\x2663', U'\x2660', U'\x2022',
    U'\x25D8', U'\x25CB', U'\x25D9', U'\x2642', U'\x2640', U'\x266A', U'\x266B', U'\x263C',
    U'\x25BA', U'\x25C4', U'\x2195', U'\x203C', U'\x00B6', U'\x00A7', U'\x25AC', U'\x21A8',
    U'\x2191', U'\x2193', U'\x2192', U'\x2190', U'\x221F', U'\x2194', U'\x25B2', U'\x25BC',
    U'\x0020', U'\x0021', U'\x0022', U'\x0023', U'\x0024', U'\x0025', U'\x0026', U'\x0027',
    U'\x0028', U'\x0029', U'\x002A', U'\x002B', U'\x002C', U'\x002D', U'\x002E', U'\x002F',
    U'\x0030', U'\x0031', U'\x0032', U'\x0033', U'\x0034', U'\x0035', U'\x0036', U'\x0037',
    U'\x0038', U'\x0039', U'\x003A', U'\x003B', U'\x003C', U'\x003D', U'\x003E', U'\x003F',
    U'\x0040', U'\x0041', U'\x0042', U'\x0043', U'\x0044', U'\x0045', U'\x0046', U'\x0047',
    U'\x0048', U'\x0049', U'\x004A', U'\x004B', U'\x004C', U'\x004D', U'\x004E', U'\x004F',
    U'\x0050', U'\x0051', U'\x0052', U'\x0053', U'\x0054', U'\x0055', U'\x0056', U'\x0057',
    U'\x0058', U'\x0059', U'\x005A', U'\x005B', U'\x005C', U'\x005D', U'\x005E', U'\x005F',
    U'\x0060', U'\x0061', U'\x0062', U'\x0063', U'\x0064', U'\x0065', U'\x0066', U'\x0067',
    U'\x0068', U'\x0069', U'\x006A', U'\x006B', U'\x006C', U'\x006D', U'\x006E', U'\x006F',
    U'\x0070', U'\x0071', U'\x0072', U'\x0073', U'\x0074', U'\x0075', U'\x0076', U'\x0077',
    U'\x0078', U'\x0079', U'\x007A', U'\x007B', U'\x007C', U'\x007D', U'\x007E', U'\x2302',
    U'\x00C7', U'\x00FC', U'\x00E9', U'\x00E2', U'\x00E4', U'\x00E0', U'\x00E5', U'\x00E7',
    U'\x00EA', U'\x00EB', U'\x00E8', U'\x00EF', U'\x00EE', U'\x00EC', U'\x00C4', U'\x00C5',
    U'\x00C9', U'\x00E6', U'\x00C6', U'\x00F4', U'\x00F6', U'\x00F2', U'\x00FB', U'\x00F9',
    U'\x00FF', U'\x00D6', U'\x00DC', U'\x00A2', U'\x00A3', U'\x00A5', U'\x20A7', U'\x0192',
    U'\x00E1', U'\x00ED', U'\x00F3', U'\x00FA', U'\x00F1', U'\x00D1', U'\x00AA', U'\x00BA',
    U'\x00BF', U'\x2310', U'\x00AC', U'\x00BD', U'\x00BC', U'\x00A1', U'\x00AB', U'\x00BB',
    U'\x2591', U'\x2592', U'\x2593', U'\x2502', U'\x2524', U'\x2561', U'\x2562', U'\x2556',
    U'\x2555', U'\x2563', U'\x2551', U'\x2557', U'\x255D', U'\x255C', U'\x255B', U'\x2510',
    U'\x2514', U'\x2534', U'\x252C', U'\x251C', U'\x2500', U'\x253C', U'\x255E', U'\x255F',
    U'\x255A', U'\x2554', U'\x2569', U'\x2566', U'\x2560', U'\x2550', U'\x256C', U'\x2567',
    U'\x2568', U'\x2564', U'\x2565', U'\x2559', U'\x2558', U'\x2552', U'\x2553', U'\x256B',
    U'\x256A', U'\x2518', U'\x250C', U'\x2588', U'\x2584', U'\x258C', U'\x2590', U'\x2580',
    U'\x03B1', U'\x00DF', U'\x0393', U'\x03C0', U'\x03A3', U'\x03C3', U'\x00B5', U'\x03C4',
    U'\x03A6', U'\x0398', U'\x03A9', U'\x03B4', U'\x221E', U'\x03C6', U'\x03B5', U'\x2229',
    U'\x2261', U'\x00B1', U'\x2265', U'\x2264', U'\x2320', U'\x2321', U'\x00F7', U'\x2248',
    U'\x00B0', U'\x2219', U'\x00B7', U'\x221A', U'\x207F', U'\x00B2', U'\x25A0', U'\x00A0',
}};
// clang-format on

std::optional<std::uint8_t> unicodeToCp437(char32_t character) {
    // The loop below would also arrive at 32, since no lower byte has U+0020 as its table entry;
    // this answers a blank without the search.
    if (character == U' ') return std::uint8_t{32};
    // Entry 0 of the table is U+0000, yet no byte is given for it: utf8ToCp437 turns a NUL into
    // '?' and lists it as unmapped.
    if (character == 0) return std::nullopt;
    // The lowest matching byte wins, found by a plain search: é (U+00E9) gives 130. Bytes 1..31
    // and 127 hold pictures in the table, so a line feed or U+007F finds nothing.
    for (int byte = 1; byte < 256; ++byte) {
        if (CP437_TO_UNICODE[static_cast<std::size_t>(byte)] == character) {
            return static_cast<std::uint8_t>(byte);
        }
    }
    return std::nullopt;
}

namespace {

// Three bytes reach up to U+FFFF, enough for the glyphs passed in, the highest of which is U+266B.
// A character above U+FFFF would need a fourth branch.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Five high bits, then six low ones: é, 0xE9, becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Four, six and six bits: the double bar U+2551 becomes E2 95 91.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Byte 0 is drawn as a blank here, or the table's U+0000 would put a NUL into the output. So 0 and
// 32 give the same text, and the way back gives 32 for both.
char32_t glyphOf(std::uint8_t byte) { return byte == 0 ? U' ' : CP437_TO_UNICODE[byte]; }

}  // namespace

std::string cp437ToUtf8(std::uint8_t byte) {
    std::string out;
    appendUtf8(out, glyphOf(byte));
    return out;
}

std::string cp437TextToUtf8(std::span<const std::uint8_t> text) {
    std::string out;
    // A glyph takes three bytes of UTF-8 at most, so the string does not grow again in the loop.
    out.reserve(text.size() * 3);
    for (std::uint8_t byte : text) appendUtf8(out, glyphOf(byte));
    return out;
}

// `at` must be below the text's size, as the first byte is read without a check. Each way out
// moves `at` on by at least one, so a loop such as the one in utf8ToCp437 comes to its end.
std::optional<char32_t> nextUtf8CodePoint(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(at);
    // The high bits of the lead byte give the length. A continuation byte (0x80..0xBF) or 0xF8 and
    // above starts nothing and gets 0.
    std::size_t length = first < 0x80             ? 1
                         : (first & 0xE0) == 0xC0 ? 2
                         : (first & 0xF0) == 0xE0 ? 3
                         : (first & 0xF8) == 0xF0 ? 4
                                                  : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    // The mask drops the length bits of the lead byte and keeps its share of the code point.
    char32_t c = length == 1 ? first : length == 2 ? first & 0x1F : length == 3 ? first & 0x0F : first & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        // Just the lead byte is passed over, so a good character right after it is still read: C3
        // 41 gives nothing for C3, then 'A'.
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes. C0 AF would give
    // 0x2F, below 0x80, and is refused as overlong.
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < SMALLEST[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return c;
}

}  // namespace varnolik
