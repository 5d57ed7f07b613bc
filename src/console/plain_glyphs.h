// How a cell byte is drawn on a terminal that cannot show Unicode: box-drawing bytes through
// the terminal's own line-drawing set (double lines drawn as single ones), everything else as
// the nearest printable ASCII character, so no byte ever reaches the terminal as a control.
#pragma once

#include <cstdint>

namespace varnolik {

// The pieces of the terminal's line-drawing set the screens can use.
enum class LineGlyph : std::uint8_t {
    None,
    Vertical,
    Horizontal,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    TeeRight,  // ├
    TeeLeft,   // ┤
    TeeDown,   // ┬
    TeeUp,     // ┴
    Cross,
    Shade,
    Block,
};

struct PlainGlyph {
    LineGlyph line;  // None: draw `ascii`
    char ascii;      // always printable (32..126); also the stand-in where there is no line set
};

PlainGlyph plainGlyph(std::uint8_t byte);

}  // namespace varnolik
