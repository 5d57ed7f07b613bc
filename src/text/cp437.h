// Code page 437: the glyph of every byte the screen model holds, and the way back from a
// Unicode character to its byte. 0 shows as a blank; 1..31 and 127 are the PC's pictures
// (smileys, arrows, the house), never control characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnolik {

extern const std::array<char32_t, 256> CP437_TO_UNICODE;

// The byte whose glyph is this character, if code page 437 has one. A blank is 32, not 0.
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// A cell byte as UTF-8 text.
std::string cp437ToUtf8(std::uint8_t byte);

// Bytes as UTF-8 text, each through its glyph, so that no byte of a data file reaches a
// terminal or another program as a control character.
std::string cp437TextToUtf8(std::span<const std::uint8_t> text);

// The code point of the UTF-8 `text` that starts at `at`, which moves past it; nothing for a
// byte that starts no well-formed one (overlong, a surrogate, cut off), and only that byte is
// passed over.
std::optional<char32_t> nextUtf8CodePoint(std::string_view text, std::size_t& at);

// Box-drawing bytes used by the screens.
namespace box {
// clang-format off
inline constexpr std::uint8_t SINGLE_VERTICAL = 179;        // │
inline constexpr std::uint8_t DOUBLE_RIGHT_SINGLE = 182;    // ╢
inline constexpr std::uint8_t DOUBLE_TOP_RIGHT = 187;       // ╗
inline constexpr std::uint8_t DOUBLE_BOTTOM_RIGHT = 188;    // ╝
inline constexpr std::uint8_t DOUBLE_VERTICAL = 186;        // ║
inline constexpr std::uint8_t SINGLE_HORIZONTAL = 196;      // ─
inline constexpr std::uint8_t SINGLE_CROSS = 197;           // ┼
inline constexpr std::uint8_t DOUBLE_LEFT_SINGLE = 199;     // ╟
inline constexpr std::uint8_t DOUBLE_BOTTOM_LEFT = 200;     // ╚
inline constexpr std::uint8_t DOUBLE_TOP_LEFT = 201;        // ╔
inline constexpr std::uint8_t DOUBLE_HORIZONTAL = 205;      // ═
inline constexpr std::uint8_t DOUBLE_BOTTOM_SINGLE = 207;   // ╧
inline constexpr std::uint8_t DOUBLE_TOP_SINGLE = 209;      // ╤
inline constexpr std::uint8_t FILLED_SQUARE = 254;          // ■
// clang-format on
}  // namespace box

}  // namespace varnolik
