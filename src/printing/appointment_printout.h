// The chosen dates' appointments, two dates side by side in a block, two blocks a page, lines
// ended with CR LF and pages with a form feed.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"
#include "printing/print_selection.h"

namespace varnolik {

// Where each block of a printout ends, and how many dates are on paper once it is out.
struct PrintoutBlocks {
    std::array<std::size_t, 16> end{};
    std::array<int, 16> datesDone{};
    int count = 0;
};

// The printout's bytes; counts chosenCount down as it goes.
std::string formatAppointmentPrintout(const CalendarState& state, const AppointmentBook& book,
                                      PrintSelection& selection, PrintoutBlocks* blocks = nullptr);

// Prints the chosen dates, waiting for a slow printer while the keyboard is still read. The
// line for row 22 when it failed ("Not printed: LPT1: ...", or how far it got); empty when
// everything was printed.
std::string printAppointments(const CalendarState& state, const AppointmentBook& book,
                              PrintSelection& selection, ScreenLayer& screen, const DataDirectory& dir);

}  // namespace varnolik
