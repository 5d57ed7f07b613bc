// The case fold of code page 437 text, for searching it: every letter the code page has in both
// cases pairs up (A and a, É and é, Σ and σ), the pairs found from the glyph table itself.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnolik {

// The lower-case byte of a capital letter that has one in code page 437; any other byte itself.
std::uint8_t foldCp437(std::uint8_t byte);

// Whether `text` holds `term` (already folded), blind to case.
bool holdsFolded(std::span<const std::uint8_t> text, std::span<const std::uint8_t> foldedTerm);

// A term made ready for many texts: folded, with every byte that folds to its first one.
struct FoldedTerm {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> firstBytes;
};
FoldedTerm foldTerm(std::span<const std::uint8_t> term);
bool holdsTerm(std::span<const std::uint8_t> text, const FoldedTerm& term);

}  // namespace varnolik
