// Typing text in place: editLine overtypes a fixed-width field from its first position,
// echoing over whatever attribute the cells have. Insert and Delete in the day panel use it.
#pragma once

#include <cstdint>
#include <span>

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "console/screen_layer.h"

namespace varnolik {

// record: flag, `width` text bytes, terminator. The field's text position 1 is at (row, column).
// A stop request during the entry ends it as Enter would, then goes on up.
void editLine(std::span<std::uint8_t> record, int width, int row, int column, ScreenLayer& screen);

void insertAppointment(const CalendarState& state, AppointmentBook& book, ScreenLayer& screen);
void deleteAppointment(const CalendarState& state, AppointmentBook& book, ScreenLayer& screen);

}  // namespace varnolik
