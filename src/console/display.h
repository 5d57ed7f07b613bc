// The small interface a screen backend implements. The backend paints the cell model it is
// given and hands over key presses as PC pairs (character, scan code); it never decides what
// is on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/key_codes.h"

namespace varnolik {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

inline constexpr std::uint8_t ATTR_NORMAL = 0x07;
inline constexpr std::uint8_t ATTR_REVERSE = 0x70;

struct Cell {
    std::uint8_t character = 32;
    std::uint8_t attribute = ATTR_NORMAL;
    friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t { Hidden, Underline };

// Everything a backend needs to paint one frame.
struct ScreenModel {
    std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> cells{};
    int cursorRow = 0;
    int cursorColumn = 0;
    CursorShape cursorShape = CursorShape::Underline;
};

// Thrown out of a key wait when the program has been told to stop (a hang-up, SIGTERM,
// SIGINT from outside). The key loop catches it, saves what F10 would save and ends.
struct StopRequested {
    int signalNumber;
};

class Display {
public:
    virtual ~Display() = default;

    // Make the terminal show this model. Called just before every key wait.
    virtual void present(const ScreenModel& model) = 0;

    // Wait for the next key press. May throw StopRequested.
    virtual RawKey waitKey() = 0;

    // The next key press if one is already waiting, without waiting. May throw StopRequested.
    virtual std::optional<RawKey> takeKeyIfAny() = 0;

    // Sound the bell; nothing on the screen changes.
    virtual void bell() = 0;
};

}  // namespace varnolik
