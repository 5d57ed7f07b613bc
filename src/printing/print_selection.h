// Choosing the dates to print: the shown month's dates in three columns on rows 11..21, "_"
// beside a date not chosen and a filled square beside a chosen one.
#pragma once

#include <array>
#include <cstdint>

#include "calendar/calendar_state.h"
#include "console/screen_layer.h"
#include "text/cp437.h"

namespace varnolik {

inline constexpr std::uint8_t MARK_UNCHOSEN = 95;
inline constexpr std::uint8_t MARK_CHOSEN = box::FILLED_SQUARE;

struct PrintSelection {
    std::array<std::int16_t, 32> chosen{};  // index 1..31
    std::int16_t chosenCount = 0;
};

// Runs the selection screen until Esc; the cursor is hidden on return.
void choosePrintDates(const CalendarState& state, PrintSelection& selection, ScreenLayer& screen);

}  // namespace varnolik
