// The selected day's 22 half-hours in two columns (rows 11..21), the key help on rows 23 and
// 24, and the reverse-video hour bar, which wraps from 6:30 back to 8:00.
#pragma once

#include <array>

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "console/screen_layer.h"

namespace varnolik {

// Index 1..22, five characters each.
extern const std::array<const char*, 23> TIME_LABELS;

struct SlotPosition {
    int row;
    int column;
};

SlotPosition slotPosition(int halfHour);

void drawDayPanel(CalendarState& state, const AppointmentBook& book, ScreenLayer& screen);
void drawHourBar(CalendarState& state, const AppointmentBook& book, ScreenLayer& screen);
// Leaves the hidden cursor on the first text character of the bar's half-hour.
void cursorToHourBar(const CalendarState& state, ScreenLayer& screen);

}  // namespace varnolik
