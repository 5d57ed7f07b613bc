// The selected day's 22 half-hours in two columns (rows 11..21), the key help on rows 23 and
// 24, and the reverse-video hour bar, which wraps from 6:30 back to 8:00.
#pragma once

#include <array>

#include "appointments/appointment_book.h"
#include "appointments/slot.h"
#include "calendar/calendar_state.h"
#include "console/screen_layer.h"

namespace varnolik {

struct SlotPosition {
    int row;
    int column;
};

SlotPosition slotPosition(int halfHour);

// Whether the panel must be drawn again for the date now selected: not between two days
// without appointments, unless redrawPanel asks for it.
bool dayPanelChanges(const CalendarState& state, const AppointmentBook& book);
// The whole panel for state.day, the key help and the bar on state.halfHour.
void drawDayPanel(const CalendarState& state, const AppointmentBook& book, ScreenLayer& screen);
// The bar on state.halfHour (1..22), the half-hour before it back to normal video.
void drawHourBar(const CalendarState& state, const AppointmentBook& book, ScreenLayer& screen);

// The panel after the date moved or the month changed: when it changes, drawn again with the
// bar back on 8:00 and redrawPanel spent.
void showDayPanel(CalendarState& state, const AppointmentBook& book, ScreenLayer& screen);
// The space bar: the bar one half-hour on, from 6:30 back to 8:00.
void moveHourBar(CalendarState& state, const AppointmentBook& book, ScreenLayer& screen);
// Leaves the hidden cursor on the first text character of the bar's half-hour.
void cursorToHourBar(const CalendarState& state, ScreenLayer& screen);

}  // namespace varnolik
