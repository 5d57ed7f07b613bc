// Date facts: weekday of a date, length of a month (Gregorian: 1900 and 2100 are common
// years), today's date, and the English names with their zero-filled fields.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "calendar/calendar_state.h"

namespace varnolik {

inline constexpr std::int16_t FIRST_YEAR = 1;
inline constexpr std::int16_t LAST_YEAR = 9999;

// Index 1..12; each name in a 10-character field ended and filled with zero bytes.
extern const std::array<std::array<char, 10>, 13> MONTH_NAMES;
// Index 0..6, 0 = Sunday; each name ends in one blank, in an 11-character zero-filled field.
extern const std::array<std::array<char, 11>, 7> WEEKDAY_NAMES;
// Index 1..12; February as in a common year.
extern const std::array<std::int16_t, 13> MONTH_LENGTHS;

std::int16_t dayOfWeek(std::int16_t day, std::int16_t month, std::int16_t year);
std::int16_t daysInMonth(std::int16_t month, std::int16_t year);

// Sets day, month and year to the local date at `now`.
void readToday(CalendarState& state, std::time_t now);

}  // namespace varnolik
