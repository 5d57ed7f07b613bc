// Screen rows as UTF-8 text and as attribute letters.
#include "screen_text.h"

#include "text/cp437.h"

namespace varnolik::testing {

namespace {

// Works byte by byte, which is fine for UTF-8 because an ASCII blank never occurs inside a
// multi-byte character; a text of nothing but blanks ends up empty.
void trimRight(std::string& text, char blank) {
    while (!text.empty() && text.back() == blank) text.pop_back();
}

::testing::AssertionResult compareRows(const ScreenModel& model, const RowExpectations& expected,
                                       std::string (*render)(const ScreenModel&, int), const char* label) {
    std::string differences;
    for (const auto& [row, text] : expected) {
        // The rendered row is already trimmed, so an expected text with trailing blanks can't
        // match.
        std::string actual = render(model, row);
        if (actual != text) {
            auto line = [&](const char* which, const std::string& shown) {
                differences += '\n';
                differences += label;
                differences += ' ';
                differences += std::to_string(row);
                differences += which;
                differences += shown;
                // The closing bar shows where the text ends, making a trailing blank in an
                // expectation visible.
                differences += '|';
            };
            line(" expected |", text);
            line(" actual   |", actual);
        }
    }
    // Each mismatch adds at least a newline, so empty means that every named row matched; an empty
    // list of expectations passes too.
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << "\nwhole screen:\n" << screenDump(model);
}

}  // namespace

// The row is used as an index unchecked: it must be 0 to SCREEN_ROWS - 1.
std::string rowText(const ScreenModel& model, int row) {
    std::string text;
    for (const Cell& cell : model.cells[row]) text += cp437ToUtf8(cell.character);
    trimRight(text, ' ');
    return text;
}

std::string attrRow(const ScreenModel& model, int row) {
    std::string text;
    for (const Cell& cell : model.cells[row]) {
        // Two normal cells, three reverse ones and then normal ones to the end give "..RRR".
        text += cell.attribute == ATTR_NORMAL ? '.' : cell.attribute == ATTR_REVERSE ? 'R' : '?';
    }
    trimRight(text, '.');
    return text;
}

std::string screenDump(const ScreenModel& model) {
    std::string out;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        char label[16];
        // Padding to two digits keeps rows 0 to 9 aligned with the later ones.
        std::snprintf(label, sizeof label, "%2d |", row);
        out += label + rowText(model, row) + "\n";
    }
    return out;
}

::testing::AssertionResult rowsAre(const ScreenModel& model, const RowExpectations& expected) {
    return compareRows(model, expected, rowText, "row ");
}

::testing::AssertionResult attrRowsAre(const ScreenModel& model, const RowExpectations& expected) {
    return compareRows(model, expected, attrRow, "attr");
}

}  // namespace varnolik::testing
