// The input decoder. A byte string the table knows becomes its key; anything else shaped like
// an escape sequence (CSI parameters and a final byte, SS3 and one byte, Esc and a printable
// character as Alt does it) becomes one unknown key, so none of its bytes turns up as typing.
// A typed character beyond ASCII becomes its code-page-437 byte, or 255 when there is none.
#include "console/input_decoder.h"

#include <algorithm>

#include "text/cp437.h"

namespace varnolik {

namespace {

constexpr std::uint8_t ESC = 0x1B;
// Anything longer than this without its final byte is not a key.
constexpr std::size_t LONGEST_SEQUENCE = 64;

constexpr RawKey extended(std::uint8_t scanCode) { return RawKey{0, scanCode}; }
constexpr RawKey typed(std::uint8_t character) { return RawKey{character, 0}; }
constexpr RawKey UNKNOWN_KEY = extended(scan::UNKNOWN);

std::vector<KeySequence> makeBuiltIns() {
    std::vector<KeySequence> table;
    auto add = [&table](std::string bytes, RawKey key) { table.push_back({std::move(bytes), key}); };
    // Arrows, in normal and in application cursor mode.
    for (const char* intro : {"\x1b[", "\x1bO"}) {
        std::string start(intro);
        add(start + "A", extended(scan::UP));
        add(start + "B", extended(scan::DOWN));
        add(start + "C", extended(scan::RIGHT));
        add(start + "D", extended(scan::LEFT));
        add(start + "H", extended(scan::HOME));
        add(start + "F", extended(scan::END));
    }
    add("\x1b[1~", extended(scan::HOME));  // Linux console, screen, tmux
    add("\x1b[7~", extended(scan::HOME));  // rxvt
    add("\x1b[4~", extended(scan::END));
    add("\x1b[8~", extended(scan::END));
    add("\x1b[2~", extended(scan::INS));
    add("\x1b[3~", extended(scan::DEL));
    add("\x1b[5~", extended(scan::PGUP));
    add("\x1b[6~", extended(scan::PGDN));

    const std::uint8_t functionKeys[10] = {scan::F1, scan::F2, scan::F3, scan::F4, scan::F5,
                                           scan::F6, scan::F7, scan::F8, scan::F9, scan::F10};
    for (int n = 0; n < 4; ++n) {
        add(std::string("\x1bO") + static_cast<char>('P' + n), extended(functionKeys[n]));
    }
    for (int n = 0; n < 5; ++n) {
        add(std::string("\x1b[[") + static_cast<char>('A' + n), extended(functionKeys[n]));  // Linux console
    }
    // F1..F10 as VT220 numbers; 16 is skipped by every terminal.
    const int numbers[10] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
    for (int n = 0; n < 10; ++n) {
        add("\x1b[" + std::to_string(numbers[n]) + "~", extended(functionKeys[n]));
    }

    // Ctrl with the arrows, Home and End: xterm's modifier form, the older SS3 and bare forms,
    // and rxvt's.
    add("\x1b[1;5D", extended(scan::CTRL_LEFT));
    add("\x1b[1;5C", extended(scan::CTRL_RIGHT));
    add("\x1b[1;5H", extended(scan::CTRL_HOME));
    add("\x1b[1;5F", extended(scan::CTRL_END));
    add("\x1b[1;5~", extended(scan::CTRL_HOME));
    add("\x1b[4;5~", extended(scan::CTRL_END));
    add("\x1b[7;5~", extended(scan::CTRL_HOME));
    add("\x1b[8;5~", extended(scan::CTRL_END));
    add("\x1bO5D", extended(scan::CTRL_LEFT));
    add("\x1bO5C", extended(scan::CTRL_RIGHT));
    add("\x1bO5H", extended(scan::CTRL_HOME));
    add("\x1bO5F", extended(scan::CTRL_END));
    add("\x1b[5D", extended(scan::CTRL_LEFT));
    add("\x1b[5C", extended(scan::CTRL_RIGHT));
    add("\x1bOd", extended(scan::CTRL_LEFT));
    add("\x1bOc", extended(scan::CTRL_RIGHT));
    add("\x1b[7^", extended(scan::CTRL_HOME));
    add("\x1b[8^", extended(scan::CTRL_END));

    // The numeric keypad in application mode types what is printed on it.
    add("\x1bOM", typed(13));
    const char keypad[] = "jklmnopqrstuvwxyX";
    const char keypadTypes[] = "*+,-./0123456789=";
    for (std::size_t n = 0; keypad[n] != '\0'; ++n) {
        add(std::string("\x1bO") + keypad[n], typed(static_cast<std::uint8_t>(keypadTypes[n])));
    }
    return table;
}

bool isContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

const std::vector<KeySequence>& builtInKeySequences() {
    static const std::vector<KeySequence> table = makeBuiltIns();
    return table;
}

InputDecoder::InputDecoder(bool utf8, const std::vector<KeySequence>& terminalKeys) : utf8_(utf8) {
    // The terminal's entries first, so a stable sort keeps them ahead of a built-in duplicate.
    for (const KeySequence& sequence : terminalKeys) {
        if (!sequence.bytes.empty()) sequences_.push_back(sequence);
    }
    for (const KeySequence& sequence : builtInKeySequences()) sequences_.push_back(sequence);
    std::stable_sort(sequences_.begin(), sequences_.end(),
                     [](const KeySequence& a, const KeySequence& b) { return a.bytes < b.bytes; });
    sequences_.erase(
        std::unique(sequences_.begin(), sequences_.end(),
                    [](const KeySequence& a, const KeySequence& b) { return a.bytes == b.bytes; }),
        sequences_.end());
}

void InputDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
    expire(nowMs);
    if (bytes.empty()) return;
    pending_.append(bytes);
    lastByteMs_ = nowMs;
    decode(false);
}

void InputDecoder::expire(std::int64_t nowMs) {
    if (!pending_.empty() && nowMs - lastByteMs_ >= HOLD_MS) decode(true);
}

std::optional<RawKey> InputDecoder::take() {
    if (keys_.empty()) return std::nullopt;
    RawKey key = keys_.front();
    keys_.pop_front();
    return key;
}

std::optional<std::int64_t> InputDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return lastByteMs_ + HOLD_MS;
}

// Decodes from the front of the pending bytes. Without force it stops at a piece that may
// still grow into something longer; with force that piece is taken as it stands.
void InputDecoder::decode(bool force) {
    std::size_t used = 0;
    while (used < pending_.size()) {
        std::string_view input = std::string_view(pending_).substr(used);
        Found found = lookUpSequence(input);
        if (found.match == Match::NeedMore && force) {
            // The longest known sequence the bytes do hold, if any, else their shape.
            found.match = found.length > 0 ? Match::Complete : Match::None;
        }
        if (found.match == Match::None) {
            found = static_cast<std::uint8_t>(input[0]) == ESC ? escapeShape(input) : character(input);
        }
        if (found.match == Match::NeedMore) {
            if (!force) break;
            // Held back long enough: an Esc alone is Esc, anything longer is one unknown key.
            found.match = Match::Complete;
            found.length = input.size();
            found.key = input.size() == 1 && static_cast<std::uint8_t>(input[0]) == ESC ? typed(27)
                        : static_cast<std::uint8_t>(input[0]) == ESC                    ? UNKNOWN_KEY
                                                                                        : typed(KEY_UNLISTED);
        }
        keys_.push_back(found.key);
        used += std::max<std::size_t>(found.length, 1);
    }
    pending_.erase(0, used);
}

// A known sequence at the front of the input. NeedMore when the input is the start of a longer
// known sequence (length then tells the longest one already complete, if any).
InputDecoder::Found InputDecoder::lookUpSequence(std::string_view input) const {
    Found found;
    bool longerPossible = false;
    auto first = std::lower_bound(sequences_.begin(), sequences_.end(), input.substr(0, 1),
                                  [](const KeySequence& s, std::string_view v) { return s.bytes < v; });
    for (auto it = first; it != sequences_.end() && it->bytes[0] == input[0]; ++it) {
        std::string_view bytes = it->bytes;
        if (input.starts_with(bytes)) {
            if (bytes.size() > found.length) {
                found.length = bytes.size();
                found.key = it->key;
            }
        } else if (bytes.starts_with(input)) {
            longerPossible = true;
        }
    }
    if (longerPossible) {
        found.match = Match::NeedMore;
    } else if (found.length > 0) {
        found.match = Match::Complete;
    }
    return found;
}

// An escape sequence no table knows, measured by its shape.
InputDecoder::Found InputDecoder::escapeShape(std::string_view input) const {
    auto byteAt = [&input](std::size_t i) { return static_cast<std::uint8_t>(input[i]); };
    auto unknown = [](std::size_t length) { return Found{Match::Complete, length, UNKNOWN_KEY}; };
    if (input.size() == 1) return Found{Match::NeedMore, 1, typed(27)};
    std::uint8_t second = byteAt(1);

    if (second == '[' || second == 'O') {
        if (input.size() == 2) return Found{Match::NeedMore, 2, UNKNOWN_KEY};
        std::size_t i = 2;
        if (second == '[' && byteAt(2) == '[') {
            // The Linux console's ESC [ [ letter.
            if (input.size() == 3) return Found{Match::NeedMore, 3, UNKNOWN_KEY};
            return unknown(byteAt(3) >= 0x20 && byteAt(3) <= 0x7E ? 4 : 3);
        }
        while (i < input.size() && i < LONGEST_SEQUENCE && byteAt(i) >= 0x30 && byteAt(i) <= 0x3F) ++i;
        if (second == '[') {
            while (i < input.size() && i < LONGEST_SEQUENCE && byteAt(i) >= 0x20 && byteAt(i) <= 0x2F &&
                   byteAt(i) != '$') {
                ++i;
            }
        }
        if (i >= LONGEST_SEQUENCE) return unknown(i);
        if (i == input.size()) return Found{Match::NeedMore, i, UNKNOWN_KEY};
        std::uint8_t last = byteAt(i);
        // rxvt ends its shifted keys with '$'.
        if ((last >= 0x40 && last <= 0x7E) || (second == '[' && last == '$')) return unknown(i + 1);
        // Broken off by a byte that cannot be part of it: what came before is one unknown key.
        return unknown(i);
    }
    if (second == ESC || second < 0x20) {
        // Esc pressed just before another key.
        return Found{Match::Complete, 1, typed(27)};
    }
    if (second < 0x80) return unknown(2);  // Alt with a character, or with Backspace
    // Alt with a character beyond ASCII: the whole character goes with it.
    if (!utf8_) return unknown(2);
    Found rest = utf8Character(input.substr(1));
    return Found{rest.match, rest.length + 1, UNKNOWN_KEY};
}

InputDecoder::Found InputDecoder::character(std::string_view input) const {
    std::uint8_t byte = static_cast<std::uint8_t>(input[0]);
    auto one = [](RawKey key) { return Found{Match::Complete, 1, key}; };
    if (byte == 0) return one(UNKNOWN_KEY);  // Ctrl+Space, Ctrl+2
    if (byte == 8 || byte == 127) return one(typed(KEY_BACKSPACE));
    // Enter arrives as a carriage return in raw mode; a line feed is Ctrl+J, code 10, like any
    // other Ctrl+letter.
    if (byte < 128) return one(typed(byte));
    if (utf8_) return utf8Character(input);
    // One Latin-1 character per byte.
    return one(typed(cp437ForTyped(byte)));
}

InputDecoder::Found InputDecoder::utf8Character(std::string_view input) const {
    auto byteAt = [&input](std::size_t i) { return static_cast<std::uint8_t>(input[i]); };
    auto invalid = [](std::size_t length) { return Found{Match::Complete, length, typed(KEY_UNLISTED)}; };
    std::uint8_t lead = byteAt(0);
    std::size_t length;
    char32_t codePoint;
    if (lead < 0x80) return Found{Match::Complete, 1, typed(lead)};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07;
    } else {
        return invalid(1);
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= input.size()) return Found{Match::NeedMore, i, typed(KEY_UNLISTED)};
        std::uint8_t next = byteAt(i);
        // The second byte's range also rules out overlong forms, surrogates and code points
        // past U+10FFFF.
        bool fits = isContinuation(next);
        if (i == 1 && fits) {
            if (lead == 0xE0) fits = next >= 0xA0;
            if (lead == 0xED) fits = next <= 0x9F;
            if (lead == 0xF0) fits = next >= 0x90;
            if (lead == 0xF4) fits = next <= 0x8F;
        }
        if (!fits) return invalid(i);
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return Found{Match::Complete, length, typed(cp437ForTyped(codePoint))};
}

std::uint8_t cp437ForTyped(char32_t character) {
    std::optional<std::uint8_t> byte = unicodeToCp437(character);
    // The pictures of 1..31 share their bytes with the control keys: a typed arrow glyph must
    // not act as Esc or as an arrow key, so it is a character the calendar does not know.
    if (!byte || *byte < 32) return KEY_UNLISTED;
    return *byte;
}

}  // namespace varnolik
