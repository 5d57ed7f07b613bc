// The chosen dates' appointments, two dates side by side in a block, two blocks a page, lines
// ended with CR LF and pages with a form feed.
#pragma once

#include <string>

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "files/data_directory.h"
#include "printing/print_selection.h"

namespace varnolik {

// The printout's bytes; counts chosenCount down as it goes.
std::string formatAppointmentPrintout(const CalendarState& state, const AppointmentBook& book,
                                      PrintSelection& selection);

void printAppointments(const CalendarState& state, const AppointmentBook& book, PrintSelection& selection,
                       const DataDirectory& dir);

}  // namespace varnolik
