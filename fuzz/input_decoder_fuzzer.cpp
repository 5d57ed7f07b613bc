// Any bytes from the terminal, in any pieces, at any pace. The decoder must never hold bytes
// back for good, never make more keys than it was given bytes, give only real key presses
// (a character, or 0 and a scan code), and decode bytes that arrive in several reads at one
// moment exactly as it decodes them arriving in one read.
//
// Input layout: one byte of options (bit 0: UTF-8 terminal, bit 1: a terminfo entry of its
// own), then pieces, each a length byte, a byte of milliseconds since the last piece, and
// that many terminal bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/input_decoder.h"

using namespace varnolik;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// What a terminfo entry may add: a sequence of its own, one that shadows a built-in one, and
// the single-byte Backspace.
const std::vector<KeySequence>& terminalEntry() {
    static const std::vector<KeySequence> keys = {{"\x1b[11^", {0, scan::F1}},
                                                  {"\x1b[A", {0, scan::DOWN}},
                                                  {"\x7f", {8, 0}},
                                                  {"\x1bOw", {0, scan::F7}}};
    return keys;
}

std::vector<RawKey> drain(InputDecoder& decoder) {
    std::vector<RawKey> keys;
    while (std::optional<RawKey> key = decoder.take()) keys.push_back(*key);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const std::vector<KeySequence> none;
    const std::vector<KeySequence>& entry = (data[0] & 2) != 0 ? terminalEntry() : none;

    struct Piece {
        std::string bytes;
        int delayMs;
    };
    std::vector<Piece> pieces;
    std::string all;
    for (std::size_t at = 1; at + 2 <= size;) {
        std::size_t length = data[at];
        int delay = data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        pieces.push_back({std::string(reinterpret_cast<const char*>(data + at), length), delay});
        all.append(pieces.back().bytes);
        at += length;
    }

    // At the pace the input gives.
    InputDecoder paced(utf8, entry);
    std::int64_t now = 1000;
    std::size_t keys = 0;
    for (const Piece& piece : pieces) {
        now += piece.delayMs;
        paced.expire(now);
        paced.feed(piece.bytes, now);
        if (std::optional<std::int64_t> deadline = paced.deadline()) check(*deadline > now);
        for (RawKey key : drain(paced)) {
            check(key.character != 0 ? key.scanCode == 0 : key.scanCode != 0);
            ++keys;
        }
    }
    now += InputDecoder::HOLD_MS;
    paced.expire(now);
    check(!paced.deadline().has_value());
    keys += drain(paced).size();
    check(keys <= all.size());

    // The same bytes split across reads in one instant, against one read.
    InputDecoder whole(utf8, entry);
    whole.feed(all, 0);
    whole.expire(InputDecoder::HOLD_MS);
    InputDecoder split(utf8, entry);
    for (const Piece& piece : pieces) split.feed(piece.bytes, 0);
    split.expire(InputDecoder::HOLD_MS);
    check(!whole.deadline() && !split.deadline());
    check(drain(whole) == drain(split));
    return 0;
}
