// The record layout shared by appointment slots and note lines: position 0 the in-use flag,
// positions 1..W the text filled with blanks, position W + 1 a carriage return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnolik {

inline constexpr std::uint8_t SLOT_IN_USE = 5;
inline constexpr std::uint8_t RECORD_TERMINATOR = 13;

template <std::size_t Width>
struct TextRecord {
    static constexpr std::size_t WIDTH = Width;
    std::array<std::uint8_t, Width + 2> bytes{};

    std::uint8_t& flag() { return bytes[0]; }
    std::uint8_t flag() const { return bytes[0]; }
    // Text position 1..Width.
    std::uint8_t& text(std::size_t position) { return bytes[position]; }
    std::uint8_t text(std::size_t position) const { return bytes[position]; }
    // The text positions 1..Width, for an entry that types over them.
    std::span<std::uint8_t> text() { return std::span<std::uint8_t>(bytes).subspan(1, Width); }
    std::uint8_t& terminator() { return bytes[Width + 1]; }
    bool inUse() const { return bytes[0] == SLOT_IN_USE; }

    // Free and blank: flag and text blanks, the terminator 13.
    void blank() {
        bytes.fill(32);
        bytes[Width + 1] = RECORD_TERMINATOR;
    }
};

}  // namespace varnolik
