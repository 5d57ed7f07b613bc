// Code page 437 both ways, and the stand-ins for a terminal without Unicode: no cell byte may
// ever reach a terminal as a control character.
#include <gtest/gtest.h>

#include "console/plain_glyphs.h"
#include "text/cp437.h"

namespace varnolik {
namespace {

// Three ranges count: 0x00 to 0x1F, DEL at 0x7F, and 0x80 to 0x9F, which a terminal may also take
// as controls.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

TEST(Cp437, EveryByteToUnicodeAndBack) {
    // Byte 0 stands outside the loop because it shows as a blank, as byte 32 does, and one blank
    // cannot lead back to both.
    EXPECT_EQ(cp437ToUtf8(0), " ");
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        char32_t glyph = CP437_TO_UNICODE[static_cast<std::size_t>(byte)];
        EXPECT_FALSE(isControl(glyph));
        // The way back also proves that no two bytes from 1 to 255 share a glyph: with a
        // duplicate, one of the two would come back as the other.
        EXPECT_EQ(unicodeToCp437(glyph), std::optional<std::uint8_t>(static_cast<std::uint8_t>(byte)));
    }
    EXPECT_EQ(unicodeToCp437(U'€'), std::nullopt);
}

TEST(Cp437, KnownGlyphs) {
    struct Case {
        int byte;
        const char* utf8;
    };
    const Case cases[] = {{1, "☺"},   {31, "▼"},  {65, "A"},  {127, "⌂"}, {130, "é"}, {179, "│"},
                          {186, "║"}, {201, "╔"}, {205, "═"}, {218, "┌"}, {225, "ß"}, {254, "■"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(cp437ToUtf8(static_cast<std::uint8_t>(c.byte)), c.utf8);
    }
}

TEST(PlainGlyphs, EveryByteIsPrintableAscii) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        PlainGlyph glyph = plainGlyph(static_cast<std::uint8_t>(byte));
        EXPECT_GE(glyph.ascii, 32);
        EXPECT_LE(glyph.ascii, 126);
        // Bytes that are printable ASCII already must pass unchanged and never turn into a line,
        // or ordinary text would be altered.
        if (byte >= 32 && byte < 127) {
            EXPECT_EQ(glyph.ascii, byte);
            EXPECT_EQ(glyph.line, LineGlyph::None);
        }
    }
}

TEST(PlainGlyphs, BoxBytesUseTheLineSet) {
    struct Case {
        int byte;
        LineGlyph line;
    };
    // Single and double lines share one set: 179 and 186 are both Vertical, 218 and 201 both
    // TopLeft. Mixed joints follow their shape, so 199, with its arm to the right, is TeeRight.
    const Case cases[] = {
        {179, LineGlyph::Vertical},   {186, LineGlyph::Vertical},    {196, LineGlyph::Horizontal},
        {205, LineGlyph::Horizontal}, {201, LineGlyph::TopLeft},     {187, LineGlyph::TopRight},
        {200, LineGlyph::BottomLeft}, {188, LineGlyph::BottomRight}, {199, LineGlyph::TeeRight},
        {182, LineGlyph::TeeLeft},    {209, LineGlyph::TeeDown},     {207, LineGlyph::TeeUp},
        {197, LineGlyph::Cross},      {218, LineGlyph::TopLeft},     {217, LineGlyph::BottomRight},
        {254, LineGlyph::Block},      {130, LineGlyph::None},        {1, LineGlyph::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(plainGlyph(static_cast<std::uint8_t>(c.byte)).line, c.line);
    }
    // Every byte from 179 to 218 is a line.
    for (int byte = 179; byte <= 218; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_NE(plainGlyph(static_cast<std::uint8_t>(byte)).line, LineGlyph::None);
    }
    // An accented letter falls back to its base letter, so é stays readable as e.
    EXPECT_EQ(plainGlyph(130).ascii, 'e');
}

}  // namespace
}  // namespace varnolik
