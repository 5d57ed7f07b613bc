// How the cursor keys move the selected day within the shown month (always wrapping inside it,
// never into the next month), and how F1 and F2 step the month, clamping the day to its length.
#pragma once

#include <cstdint>

#include "calendar/calendar_state.h"

namespace varnolik {

// `length` is the shown month's number of days.
std::int16_t dayAfterRight(std::int16_t day, std::int16_t length);  // +1, the last day wraps to the 1st
std::int16_t dayAfterLeft(std::int16_t day, std::int16_t length);   // -1, the 1st wraps to the last day
std::int16_t dayAfterUp(std::int16_t day, std::int16_t length);  // -7, or the same weekday in the last week
std::int16_t dayAfterDown(std::int16_t day,
                          std::int16_t length);  // +7, or the same weekday in the first week

// Whether the month `delta` (-1 or +1) away from the shown one lies within the years 1..9999.
bool monthStepAllowed(const CalendarState& state, int delta);

// Shows the month `delta` (-1 or +1) away: month and year, the day clamped to the new month's
// length, the hour bar back on 8:00. Only the date fields and halfHour change.
void stepMonth(CalendarState& state, int delta);

}  // namespace varnolik
