// The two generations of contents the save loop writes in turn: the old one (a few short
// records) and the new one (every slot and every note line), so that any mixture of the two,
// or a file cut short, differs from both.
#pragma once

#include <cstdio>
#include <string>

namespace varnolik::robustness {

inline constexpr int MONTH = 9;
inline constexpr int YEAR = 1988;
inline constexpr const char* MONTH_FILE = "Sep88apt.dat";

// Slots and lines in use: generation 0 uses 1..OLD_*, generation 1 uses all of them.
inline constexpr int OLD_SLOTS = 5;
inline constexpr int OLD_LINES = 3;

inline bool slotUsed(int generation, int slot) { return generation == 1 || slot <= OLD_SLOTS; }
inline bool lineUsed(int generation, int line) { return generation == 1 || line <= OLD_LINES; }

// The text of a record, padded with blanks to its width.
inline std::string recordText(int generation, int number, std::size_t width) {
    char text[80];
    std::snprintf(text, sizeof text, "%s record %d", generation == 0 ? "old" : "new", number);
    std::string padded = text;
    padded.resize(width, ' ');
    return padded;
}

}  // namespace varnolik::robustness
