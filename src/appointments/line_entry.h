// Insert and Delete in the day panel: the slot under the bar typed over or erased.
#pragma once

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "console/screen_layer.h"

namespace varnolik {

void insertAppointment(const CalendarState& state, AppointmentBook& book, ScreenLayer& screen);
void deleteAppointment(const CalendarState& state, AppointmentBook& book, ScreenLayer& screen);

}  // namespace varnolik
