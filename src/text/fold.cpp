// The case fold, derived from the glyphs: a byte whose glyph is a capital with a small letter
// that is also in the code page folds to that byte; Latin-1 and Greek capitals sit 32 code
// points below their small letters.
#include "text/fold.h"

#include <array>
#include <cstring>

#include "text/cp437.h"

namespace varnolik {

namespace {

char32_t smallLetterOf(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;     // À..Þ, not ×
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;  // Α..Ω
    return c;
}

std::array<std::uint8_t, 256> buildFold() {
    std::array<std::uint8_t, 256> fold{};
    for (int byte = 0; byte < 256; ++byte) {
        fold[byte] = static_cast<std::uint8_t>(byte);
        char32_t glyph = CP437_TO_UNICODE[byte];
        char32_t small = smallLetterOf(glyph);
        if (small == glyph) continue;
        if (std::optional<std::uint8_t> other = unicodeToCp437(small)) fold[byte] = *other;
    }
    return fold;
}

// Built before main from the glyph table, itself a constant, so a lookup is a plain load.
const std::array<std::uint8_t, 256> FOLD = buildFold();

}  // namespace

std::uint8_t foldCp437(std::uint8_t byte) { return FOLD[byte]; }

bool holdsFolded(std::span<const std::uint8_t> text, std::span<const std::uint8_t> foldedTerm) {
    if (foldedTerm.empty()) return true;
    if (foldedTerm.size() > text.size()) return false;
    const std::uint8_t first = foldedTerm[0];
    const std::size_t last = text.size() - foldedTerm.size();
    for (std::size_t at = 0; at <= last; ++at) {
        if (FOLD[text[at]] != first) continue;
        std::size_t matched = 1;
        while (matched < foldedTerm.size() && FOLD[text[at + matched]] == foldedTerm[matched]) ++matched;
        if (matched == foldedTerm.size()) return true;
    }
    return false;
}

FoldedTerm foldTerm(std::span<const std::uint8_t> term) {
    FoldedTerm folded;
    for (std::uint8_t byte : term) folded.bytes.push_back(FOLD[byte]);
    if (!folded.bytes.empty()) {
        for (int byte = 0; byte < 256; ++byte)
            if (FOLD[byte] == folded.bytes[0]) folded.firstBytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return folded;
}

bool holdsTerm(std::span<const std::uint8_t> text, const FoldedTerm& term) {
    const std::size_t length = term.bytes.size();
    if (length == 0) return true;
    if (length > text.size()) return false;
    const std::uint8_t* const begin = text.data();
    const std::uint8_t* const last = begin + (text.size() - length);
    // memchr for each byte the first one may be (one or two of them), then the rest by the table.
    for (std::uint8_t first : term.firstBytes) {
        for (const std::uint8_t* at = begin; at <= last;) {
            at = static_cast<const std::uint8_t*>(
                std::memchr(at, first, static_cast<std::size_t>(last - at) + 1));
            if (at == nullptr) break;
            std::size_t matched = 1;
            while (matched < length && FOLD[at[matched]] == term.bytes[matched]) ++matched;
            if (matched == length) return true;
            ++at;
        }
    }
    return false;
}

}  // namespace varnolik
