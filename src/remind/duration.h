// How far ahead reminders look: a number of seconds, minutes, hours, days or weeks ("90s",
// "15m", "2h", "3d", "1w"), or several of them in a row ("1h30m").
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace varnolik::remind {

// A year and a day: a window needs the months it covers and no more, so it has an end.
inline constexpr std::chrono::seconds LONGEST_WITHIN{366L * 24 * 3600};

std::optional<std::chrono::seconds> parseDuration(std::string_view text);

}  // namespace varnolik::remind
