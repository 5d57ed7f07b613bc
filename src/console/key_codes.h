// Key codes: one byte per key press. Ordinary keys give their character code; extended keys
// (character 0 plus a scan code) go through EXTENDED_KEY_TABLE, whose end marker answers 255.
#pragma once

#include <array>
#include <cstdint>

namespace varnolik {

using KeyCode = std::uint8_t;

inline constexpr KeyCode KEY_BACKSPACE = 8;
inline constexpr KeyCode KEY_ENTER = 13;
inline constexpr KeyCode KEY_ESC = 27;
inline constexpr KeyCode KEY_RIGHT = 28;
inline constexpr KeyCode KEY_LEFT = 29;
inline constexpr KeyCode KEY_UP = 30;
inline constexpr KeyCode KEY_DOWN = 31;
inline constexpr KeyCode KEY_SPACE = 32;
inline constexpr KeyCode KEY_HOME = 200;
inline constexpr KeyCode KEY_END = 201;
inline constexpr KeyCode KEY_PGUP = 202;
inline constexpr KeyCode KEY_PGDN = 203;
inline constexpr KeyCode KEY_CTRL_HOME = 204;
inline constexpr KeyCode KEY_CTRL_END = 205;
inline constexpr KeyCode KEY_INS = 206;
inline constexpr KeyCode KEY_DEL = 207;
inline constexpr KeyCode KEY_CTRL_RIGHT = 208;
inline constexpr KeyCode KEY_CTRL_LEFT = 209;
inline constexpr KeyCode KEY_F1 = 210;
inline constexpr KeyCode KEY_F2 = 211;
inline constexpr KeyCode KEY_F3 = 212;
inline constexpr KeyCode KEY_F4 = 213;
inline constexpr KeyCode KEY_F5 = 214;
inline constexpr KeyCode KEY_F6 = 215;
inline constexpr KeyCode KEY_F7 = 216;
inline constexpr KeyCode KEY_F8 = 217;
inline constexpr KeyCode KEY_F9 = 218;
inline constexpr KeyCode KEY_F10 = 219;
inline constexpr KeyCode KEY_UNLISTED = 255;

// PC scan codes of the extended keys the table knows.
namespace scan {
inline constexpr std::uint8_t UP = 0x48, DOWN = 0x50, LEFT = 0x4B, RIGHT = 0x4D;
inline constexpr std::uint8_t HOME = 0x47, END = 0x4F, PGUP = 0x49, PGDN = 0x51;
inline constexpr std::uint8_t CTRL_HOME = 0x77, CTRL_END = 0x75, INS = 0x52, DEL = 0x53;
inline constexpr std::uint8_t CTRL_LEFT = 0x73, CTRL_RIGHT = 0x74;
inline constexpr std::uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F;
inline constexpr std::uint8_t F6 = 0x40, F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
// A scan code no table row holds: what the terminal gives for a key the calendar does not know
// (Shift+Tab, Shift+F1, F11, Alt+letter, an unknown escape sequence).
inline constexpr std::uint8_t UNKNOWN = 0x01;
}  // namespace scan

// One key press as the keyboard gives it: the character code, and the scan code that matters
// only when the character is 0.
struct RawKey {
    std::uint8_t character = 0;
    std::uint8_t scanCode = 0;
    friend bool operator==(const RawKey&, const RawKey&) = default;
};

struct ExtendedKeyRow {
    std::uint8_t scanCode;
    KeyCode code;
};

// 24 rows and the end marker; searched in this order.
inline constexpr std::array<ExtendedKeyRow, 25> EXTENDED_KEY_TABLE{{
    {scan::UP, KEY_UP},
    {scan::DOWN, KEY_DOWN},
    {scan::LEFT, KEY_LEFT},
    {scan::RIGHT, KEY_RIGHT},
    {scan::HOME, KEY_HOME},
    {scan::END, KEY_END},
    {scan::PGUP, KEY_PGUP},
    {scan::PGDN, KEY_PGDN},
    {scan::CTRL_HOME, KEY_CTRL_HOME},
    {scan::CTRL_END, KEY_CTRL_END},
    {scan::INS, KEY_INS},
    {scan::DEL, KEY_DEL},
    {scan::CTRL_LEFT, KEY_CTRL_LEFT},
    {scan::CTRL_RIGHT, KEY_CTRL_RIGHT},
    {scan::F1, KEY_F1},
    {scan::F2, KEY_F2},
    {scan::F3, KEY_F3},
    {scan::F4, KEY_F4},
    {scan::F5, KEY_F5},
    {scan::F6, KEY_F6},
    {scan::F7, KEY_F7},
    {scan::F8, KEY_F8},
    {scan::F9, KEY_F9},
    {scan::F10, KEY_F10},
    {0x00, KEY_UNLISTED},
}};

// The translation readKey applies: the character when it is not 0, else the table's answer.
KeyCode translateKey(RawKey key);

// The raw key that the table translates into an extended code (for scripts and tests);
// for any other code the key is that character.
RawKey rawKeyFor(KeyCode code);

}  // namespace varnolik
