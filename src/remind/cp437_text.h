// Code page 437 text as the shell sees it: a UTF-8 search term as code page 437 bytes (text
// goes out through the console's cp437TextToUtf8), and the case fold that pairs every letter
// the code page has in both cases (A and a, É and é, Σ and σ), built from the glyph table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"

namespace varnolik {

struct Cp437Term {
    bool validUtf8 = true;
    // Some character has no byte in code page 437, so no text of the files can hold the term.
    bool unmatchable = false;
    std::vector<std::uint8_t> bytes;
};
Cp437Term utf8ToCp437Term(std::string_view utf8);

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

// A record's text as shown: up to its first carriage return, trailing blanks dropped.
std::span<const std::uint8_t> shownText(std::span<const std::uint8_t> text);

}  // namespace varnolik
