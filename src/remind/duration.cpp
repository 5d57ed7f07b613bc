// DURATION: one or more of a whole number followed by its unit, nothing else, at most
// LONGEST_WITHIN in all.
#include "remind/duration.h"

namespace varnolik::remind {

// Reads pairs of a number and a unit from left to right and adds them up in seconds: "1h30m" gives
// 3600 + 1800 = 5400. Units may repeat and come in any order, and "0s" is a valid zero. Empty
// text, a number without a unit, a unit without a number or an unknown letter gives nullopt.
std::optional<std::chrono::seconds> parseDuration(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long total = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        long long number = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            number = number * 10 + (text[at] - '0');
            // Checked after every digit, so a long row of digits is refused before number can
            // overflow.
            if (number > LONGEST_WITHIN.count()) return std::nullopt;
            ++at;
            ++digits;
        }
        if (digits == 0 || at == text.size()) return std::nullopt;
        long long unit = 0;
        switch (text[at++]) {
            case 's':
                unit = 1;
                break;
            case 'm':
                unit = 60;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'd':
                unit = 24 * 3600;
                break;
            case 'w':
                unit = 7 * 24 * 3600;
                break;
            default:
                return std::nullopt;
        }
        total += number * unit;
        if (total > LONGEST_WITHIN.count()) return std::nullopt;
    }
    return std::chrono::seconds{total};
}

}  // namespace varnolik::remind
