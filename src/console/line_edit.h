// Typing text in place: editLine overtypes a fixed-width field from its first position, echoing
// over whatever attribute the cells have. The day panel's Insert and the note pad's Ins use it.
#pragma once

#include <cstdint>
#include <span>

#include "console/screen_layer.h"

namespace varnolik {

// `text` is the field's bytes, position 1 first; text position 1 is at (row, column) on the
// screen. Ends at Enter, or when the field is full, with the rest of the field blanked. A stop
// request during the entry ends it as Enter would, then goes on up.
void editLine(std::span<std::uint8_t> text, int row, int column, ScreenLayer& screen);

}  // namespace varnolik
