// Screen rows as text for assertions: characters as UTF-8 through code page 437, attributes
// as one character per cell ('.' normal, 'R' reverse, '?' anything else). Trailing blanks
// (and trailing '.') are dropped, so a row is written as it reads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/display.h"

namespace varnolik::testing {

std::string rowText(const ScreenModel& model, int row);
std::string attrRow(const ScreenModel& model, int row);
// All 25 rows, each prefixed with its number, for failure messages.
std::string screenDump(const ScreenModel& model);

using RowExpectations = std::vector<std::pair<int, std::string>>;

// Compares the named rows; a mismatch shows each differing row, expected above actual.
::testing::AssertionResult rowsAre(const ScreenModel& model, const RowExpectations& expected);
::testing::AssertionResult attrRowsAre(const ScreenModel& model, const RowExpectations& expected);

}  // namespace varnolik::testing
