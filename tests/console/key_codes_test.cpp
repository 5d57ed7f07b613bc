// The key table: every row's scan code gives its code, in table order; anything else gives 255.
#include "console/key_codes.h"

#include <gtest/gtest.h>

namespace varnolik {
namespace {

TEST(KeyCodes, EveryTableRowTranslates) {
    struct Row {
        const char* key;
        std::uint8_t scanCode;
        KeyCode code;
    };
    // Written out from the keyboard's scan codes, not from the table under test.
    // clang-format off
    const Row rows[] = {
        {"Up", 0x48, 30},        {"Down", 0x50, 31},      {"Left", 0x4B, 29},      {"Right", 0x4D, 28},
        {"Home", 0x47, 200},     {"End", 0x4F, 201},      {"PgUp", 0x49, 202},     {"PgDn", 0x51, 203},
        {"Ctrl+Home", 0x77, 204}, {"Ctrl+End", 0x75, 205}, {"Ins", 0x52, 206},      {"Del", 0x53, 207},
        {"Ctrl+Left", 0x73, 209}, {"Ctrl+Right", 0x74, 208}, {"F1", 0x3B, 210},     {"F2", 0x3C, 211},
        {"F3", 0x3D, 212},       {"F4", 0x3E, 213},       {"F5", 0x3F, 214},       {"F6", 0x40, 215},
        {"F7", 0x41, 216},       {"F8", 0x42, 217},       {"F9", 0x43, 218},       {"F10", 0x44, 219},
    };
    // clang-format on
    ASSERT_EQ(std::size(rows) + 1, EXTENDED_KEY_TABLE.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(EXTENDED_KEY_TABLE[i].scanCode, rows[i].scanCode);
        EXPECT_EQ(translateKey(RawKey{0, rows[i].scanCode}), rows[i].code);
        // The scripted display's way back gives the same pair.
        EXPECT_EQ(rawKeyFor(rows[i].code), (RawKey{0, rows[i].scanCode}));
    }
    EXPECT_EQ(EXTENDED_KEY_TABLE.back().scanCode, 0);
    EXPECT_EQ(EXTENDED_KEY_TABLE.back().code, KEY_UNLISTED);
}

TEST(KeyCodes, UnlistedScanCodesAndCharacters) {
    // Shift+Tab 0x0F, F11 0x85, Alt+A 0x1E, Ctrl+Up 0x8D, and 0 itself.
    for (std::uint8_t scanCode : {std::uint8_t{0x0F}, std::uint8_t{0x85}, std::uint8_t{0x1E},
                                  std::uint8_t{0x8D}, std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(scanCode));
        EXPECT_EQ(translateKey(RawKey{0, scanCode}), KEY_UNLISTED);
    }
    // A character code wins over its scan code: Enter, Backspace, Esc, and Ctrl+\ as Right.
    EXPECT_EQ(translateKey(RawKey{13, 0x1C}), KEY_ENTER);
    EXPECT_EQ(translateKey(RawKey{8, 0x0E}), KEY_BACKSPACE);
    EXPECT_EQ(translateKey(RawKey{27, 0x01}), KEY_ESC);
    EXPECT_EQ(translateKey(RawKey{28, 0x2B}), KEY_RIGHT);
    EXPECT_EQ(translateKey(RawKey{'a', 0x48}), 'a');
}

}  // namespace
}  // namespace varnolik
