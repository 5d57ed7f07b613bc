// The title screen shown once at start: the boxed name, this year, the maker and the version,
// the request for a contribution, the maker's address, and a prompt for any key.
#pragma once

#include "calendar/calendar_state.h"
#include "console/screen_layer.h"

namespace varnolik {

// Sets up the screen layer, draws the title, waits for one key and drops it.
void showTitle(const CalendarState& state, ScreenLayer& screen);

}  // namespace varnolik
