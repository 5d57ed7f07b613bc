// Terminal input to PC key presses: bytes and the time they arrived go in, (character, scan
// code) pairs come out. Escape sequences come from a built-in table of what xterm, the Linux
// console, tmux and screen send, plus whatever the terminfo entry adds; an Esc on its own is
// told from the start of a sequence by 50 ms of silence after it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"

namespace varnolik {

// One terminal's byte sequence for one key.
struct KeySequence {
    std::string bytes;
    RawKey key;
};

// The key code a typed character gives: its code-page-437 byte, or 255 when it has none or
// when its byte is one of the control codes 1..31 (so a pasted arrow glyph is not an arrow).
std::uint8_t cp437ForTyped(char32_t character);

// The sequences every supported terminal is known to send, whatever its terminfo says.
const std::vector<KeySequence>& builtInKeySequences();

class InputDecoder {
public:
    // How long an Esc, half an escape sequence or half a UTF-8 character is held back, waiting
    // for the rest, before it is taken as it stands.
    static constexpr std::int64_t HOLD_MS = 50;

    // terminalKeys are the terminfo entry's sequences; where one differs from a built-in
    // sequence of the same bytes, the terminal's own entry wins. utf8 says how bytes of 128 and
    // above are read: as UTF-8, or one byte one Latin-1 character.
    explicit InputDecoder(bool utf8, const std::vector<KeySequence>& terminalKeys = {});

    // Bytes read from the terminal at this moment (milliseconds on a monotonic clock).
    void feed(std::string_view bytes, std::int64_t nowMs);

    // Settles what has been held back for HOLD_MS or more by nowMs.
    void expire(std::int64_t nowMs);

    // The next decoded key, if any.
    std::optional<RawKey> take();
    bool hasKey() const { return !keys_.empty(); }

    // When the bytes held back must be settled (call expire then), if any are held back.
    std::optional<std::int64_t> deadline() const;

private:
    enum class Match { Complete, NeedMore, None };
    struct Found {
        Match match = Match::None;
        std::size_t length = 0;
        RawKey key{};
    };

    void decode(bool force);
    Found lookUpSequence(std::string_view input) const;
    Found escapeShape(std::string_view input) const;
    Found character(std::string_view input) const;
    Found utf8Character(std::string_view input) const;

    bool utf8_;
    std::vector<KeySequence> sequences_;  // sorted by bytes, one entry per byte string
    std::string pending_;
    std::int64_t lastByteMs_ = 0;
    std::deque<RawKey> keys_;
};

}  // namespace varnolik
