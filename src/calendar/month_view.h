// The boxed month grid at the top left, the selected date's highlight in it, and the long date
// header at row 1, column 40.
#pragma once

#include <cstdint>

#include "calendar/calendar_state.h"
#include "console/screen_layer.h"

namespace varnolik {

void drawMonthGrid(const CalendarState& state, ScreenLayer& screen);
void markDay(const CalendarState& state, ScreenLayer& screen, std::uint8_t attribute);
// The selected date's weekday (state.weekday), month name, date and year.
void drawDateHeader(const CalendarState& state, ScreenLayer& screen);
// Leaves the hidden cursor on the units digit of the selected date in the grid, where a braille
// display or a screen reader, which follow the cursor and not the reverse video, find the date.
void cursorToSelectedDate(const CalendarState& state, ScreenLayer& screen);

}  // namespace varnolik
