// Code page 437 text for the shell: the case fold against Python's Unicode tables, terms
// typed in UTF-8, and what a record shows.
#include "text/fold.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "temp_dir.h"
#include "text/cp437.h"
#include "text/record_text.h"

namespace varnolik::testing {
namespace {

// Every (capital, small) pair of code page 437, as Python's str.lower() pairs its glyphs.
const std::set<std::pair<int, int>> CASE_PAIRS = [] {
    std::set<std::pair<int, int>> pairs;
    for (int c = 'A'; c <= 'Z'; ++c) pairs.insert({c, c + 32});
    for (auto pair : {std::pair{128, 135},
                      {142, 132},
                      {143, 134},
                      {144, 130},
                      {146, 145},
                      {153, 148},
                      {154, 129},
                      {165, 164},
                      {228, 229},
                      {232, 237}})
        pairs.insert(pair);
    return pairs;
}();

TEST(Cp437Fold, PairsExactlyTheLettersTheCodePageHasInBothCases) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        int expected = byte;
        for (auto [capital, small] : CASE_PAIRS)
            if (capital == byte) expected = small;
        EXPECT_EQ(foldCp437(static_cast<std::uint8_t>(byte)), expected);
    }
}

TEST(Cp437Text, Utf8TermsBecomeCodePageBytes) {
    struct Case {
        const char* utf8;
        bool valid, unmatchable;
        Bytes bytes;
    } cases[] = {
        {"café", true, false, {'c', 'a', 'f', 0x82}},
        {"ΣΦ", true, false, {0xE4, 0xE8}},
        {"a b", true, false, {'a', ' ', 'b'}},
        {"€uro", true, true, {'?', 'u', 'r', 'o'}},  // no euro sign in the code page
        {"\xC3", false, false, {}},                  // cut short
        {"\xC0\xA0", false, false, {}},              // an overlong blank
        {"\xED\xA0\x80", false, false, {}},          // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Cp437Text term = utf8ToCp437(c.utf8);
        EXPECT_EQ(!term.invalidUtf8, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(!term.unmapped.empty(), c.unmatchable);
        EXPECT_EQ(Bytes(term.bytes.begin(), term.bytes.end()), c.bytes);
    }
}

TEST(Cp437Text, EveryByteReachesUtf8AsItsGlyphNeverAsAControlCharacter) {
    Bytes text = {'C', 'A', 'F', 0x90, ' ', 0x01, 0x00, 0x0D, 0x1B};
    EXPECT_EQ(cp437TextToUtf8(text), "CAFÉ ☺ ♪←");
}

TEST(Cp437Text, ShownTextEndsAtTheFirstCarriageReturnAndDropsTrailingBlanks) {
    Bytes withReturn = bytesOf("Dentist  \rlater");
    Bytes blanks = bytesOf("  Lunch    ");
    EXPECT_EQ(Bytes(shownText(withReturn).begin(), shownText(withReturn).end()), bytesOf("Dentist"));
    EXPECT_EQ(Bytes(shownText(blanks).begin(), shownText(blanks).end()), bytesOf("  Lunch"));
    // A text another program ended with NUL bytes shows as every command lists it.
    Bytes nuls = bytesOf("Lunch");
    nuls.insert(nuls.end(), {0, 0, ' ', 0, 0});
    EXPECT_EQ(Bytes(shownText(nuls).begin(), shownText(nuls).end()), bytesOf("Lunch"));
}

TEST(Cp437Text, HoldsFoldedIsBlindToCaseOnTheTextSide) {
    Bytes text = {'C', 'A', 'F', 0x90, ' ', 0xE4};
    auto folded = [](const char* utf8) {
        std::string cp437 = utf8ToCp437(utf8).bytes;
        Bytes bytes(cp437.begin(), cp437.end());
        for (auto& b : bytes) b = foldCp437(b);
        return bytes;
    };
    EXPECT_TRUE(holdsFolded(text, folded("café")));
    EXPECT_TRUE(holdsFolded(text, folded("É σ")));
    EXPECT_TRUE(holdsFolded(text, folded("")));
    EXPECT_FALSE(holdsFolded(text, folded("cafe")));  // e is not é
}

}  // namespace
}  // namespace varnolik::testing
