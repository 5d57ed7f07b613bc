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

// What came of waiting for another file (the printer) to take more bytes.
enum class OutputWait : std::uint8_t { Ready, TimedOut, Stopped };

class Display {
public:
    virtual ~Display() = default;

    // Make the terminal show this model. Called just before every key wait.
    virtual void present(const ScreenModel& model) = 0;

    // Wait for the next key press. May throw StopRequested.
    virtual RawKey waitKey() = 0;

    // The same wait, also ended by `watched` (a descriptor; -1 for none) having something to
    // read: then there is no key, and the caller takes what the descriptor holds before it
    // waits again. May throw StopRequested.
    virtual std::optional<RawKey> waitKeyOrReadable(int watched) {
        (void)watched;
        return waitKey();
    }

    // Whether something is already waiting to be taken, without waiting for it: a key typed
    // ahead, the rest of one being decoded, a stop request. The program writes what changed only
    // when nothing is, so that a burst of keys is one write at its end.
    virtual bool keyTypedAhead() = 0;

    // Sound the bell; nothing on the screen changes.
    virtual void bell() = 0;

    // Paint this model now, even with keys already waiting: the program is about to be busy
    // (printing), and the terminal must not go on showing an earlier screen meanwhile.
    virtual void presentNow(const ScreenModel& model) { present(model); }

    // Waits up to timeoutMs for fd to take bytes (or report an error), going on reading the
    // keyboard meanwhile so that keys typed in that time keep the moments they came at. Stopped,
    // at once, when the program has been told to stop. Never throws.
    virtual OutputWait waitForOutput(int fd, int timeoutMs) = 0;
};

}  // namespace varnolik
