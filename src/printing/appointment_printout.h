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
#include "printing/printer_device.h"

namespace varnolik {

// Where each block of a printout ends, and how many dates it holds in all: every block but a
// lone last one holds two.
struct PrintoutBlocks {
    std::array<std::size_t, 16> end{};
    int count = 0;
    int dates = 0;
};

// The printout's bytes; counts chosenCount down as it goes.
std::string formatAppointmentPrintout(const CalendarState& state, const AppointmentBook& book,
                                      PrintSelection& selection, PrintoutBlocks* blocks = nullptr);

// Prints the chosen dates, waiting for a slow printer while the keyboard is still read. The
// line for row 22 when it failed ("Not printed: LPT1: ...", or how far it got); empty when
// everything was printed.
std::string printAppointments(const CalendarState& state, const AppointmentBook& book,
                              const PrintSelection& selection, ScreenLayer& screen, const DataDirectory& dir);
// The line for a printout of these blocks that failed this way.
std::string appointmentPrintoutFailure(const PrinterOutcome& outcome, const PrintoutBlocks& blocks);

}  // namespace varnolik
