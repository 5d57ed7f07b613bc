// The cell model's operations. Console output is a teletype: carriage return to column 0,
// line feed down a row (scrolling on row 24), backspace stopping at column 0, the bell
// leaving the screen alone; a printable byte keeps the attribute its cell already has.
#include "console/screen_layer.h"

#include <algorithm>

namespace varnolik {

namespace format_detail {

namespace {

// The width is a minimum, so an item that is already as long goes out uncut. Left alignment wins
// over zero fill.
void pad(std::string& out, const std::string& item, int width, bool left, bool zeros) {
    int fill = width - static_cast<int>(item.size());
    if (fill <= 0) {
        out += item;
    } else if (left) {
        out += item;
        out.append(static_cast<std::size_t>(fill), ' ');
    } else if (zeros && !item.empty() && item[0] == '-') {
        // The sign goes before the zeros: -42 in width 5 has a fill of 2 and comes out as -0042,
        // not 00-42.
        out += '-';
        out.append(static_cast<std::size_t>(fill), '0');
        out.append(item, 1);
    } else {
        out.append(static_cast<std::size_t>(fill), zeros ? '0' : ' ');
        out += item;
    }
}

}  // namespace

// Walks the format by the same steps as the FormatText constructor, which has already matched
// conversions to argument types at compile time; a change to the syntax here must be made there
// too.
std::string formatText(std::string_view format, const Argument* arguments, std::size_t count) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        ++i;
        bool left = false, zeros = false;
        int width = 0;
        if (i < format.size() && format[i] == '-') left = true, ++i;
        if (i < format.size() && format[i] == '0') zeros = true, ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            width = width * 10 + (format[i++] - '0');
        // A format that ends inside a conversion yields what was built up to there.
        if (i >= format.size()) break;
        char conversion = format[i];
        bool takesArgument = conversion == 'c' || conversion == 'C' || conversion == 'd' || conversion == 's';
        if (!takesArgument) {
            // "% " is one blank: the character after "%" stands for itself.
            out += conversion;
            continue;
        }
        if (next >= count) break;
        const Argument& argument = arguments[next++];
        std::string item;
        if (conversion == 's') {
            std::string_view text = argument.text;
            // A string ends at its first zero byte or after 200 bytes. Without a zero byte find
            // gives npos, the largest value, so the minimum falls to the other two.
            std::size_t end = std::min<std::size_t>({text.find('\0'), text.size(), 200});
            item.assign(text.substr(0, end));
        } else if (conversion == 'd') {
            // Integers print as signed 16-bit values: 40000 comes out as -25536.
            item = std::to_string(static_cast<std::int16_t>(argument.integer));
        } else {
            item.assign(1, static_cast<char>(static_cast<std::uint8_t>(argument.integer)));
        }
        // Zero fill is for numbers only; "%05s" pads with blanks.
        pad(out, item, width, left, zeros && conversion == 'd');
    }
    return out;
}

}  // namespace format_detail

// Only the low byte of each argument counts, and it is then clamped: row -1 becomes 255 and so 24,
// while column 256 becomes 0. This keeps the cursor inside the cells, which writeCell, readCell
// and putGlyph index without a check.
void ScreenLayer::setCursor(int row, int column) {
    model_.cursorRow = std::clamp(row & 0xFF, 0, SCREEN_ROWS - 1);
    model_.cursorColumn = std::clamp(column & 0xFF, 0, SCREEN_COLUMNS - 1);
}

void ScreenLayer::blank(int row, int fromColumn) {
    for (int column = fromColumn; column < SCREEN_COLUMNS; ++column) {
        model_.cells[row][column] = Cell{32, currentAttribute};
    }
}

void ScreenLayer::clearScreen() {
    for (int row = 0; row < SCREEN_ROWS; ++row) blank(row, 0);
}

void ScreenLayer::clearToEndOfLine() { blank(model_.cursorRow, model_.cursorColumn); }

void ScreenLayer::clearToEndOfScreen() {
    clearToEndOfLine();
    for (int row = model_.cursorRow + 1; row < SCREEN_ROWS; ++row) blank(row, 0);
}

void ScreenLayer::writeCell(std::uint8_t character) {
    model_.cells[model_.cursorRow][model_.cursorColumn] = Cell{character, currentAttribute};
}

std::uint8_t ScreenLayer::readCell() const {
    std::uint8_t character = model_.cells[model_.cursorRow][model_.cursorColumn].character;
    return character == 0 ? 32 : character;
}

// The column stays as it is; returning to column 0 is left to the callers. A row scrolled in gets
// ATTR_NORMAL, whatever currentAttribute holds.
void ScreenLayer::lineFeed() {
    if (model_.cursorRow < SCREEN_ROWS - 1) {
        ++model_.cursorRow;
        return;
    }
    std::copy(model_.cells.begin() + 1, model_.cells.end(), model_.cells.begin());
    model_.cells[SCREEN_ROWS - 1].fill(Cell{32, ATTR_NORMAL});
}

void ScreenLayer::teletype(std::uint8_t character) {
    switch (character) {
        case 7:
            display_.bell();
            return;
        case 8:
            if (model_.cursorColumn > 0) --model_.cursorColumn;
            return;
        case 10:
            lineFeed();
            return;
        case 13:
            model_.cursorColumn = 0;
            return;
        default:
            break;
    }
    putGlyph(character);
}

// The wrap comes at once, not with the next character: a glyph in column 79 leaves the cursor at
// column 0 of the next row, and one in the last cell of row 24 scrolls the screen.
void ScreenLayer::putGlyph(std::uint8_t character) {
    Cell& cell = model_.cells[model_.cursorRow][model_.cursorColumn];
    cell.character = character;
    if (++model_.cursorColumn >= SCREEN_COLUMNS) {
        model_.cursorColumn = 0;
        lineFeed();
    }
}

void ScreenLayer::echoChar(std::uint8_t character) { teletype(character); }

// A line feed returns to column 0 first, so "\n" in a printed text starts a new line; through
// echoChar a 10 only moves down.
void ScreenLayer::putConsoleChar(std::uint8_t character) {
    if (character == 10) teletype(13);
    teletype(character);
}

void ScreenLayer::beep() { putConsoleChar(7); }

void ScreenLayer::writeFormatted(const std::string& bytes) {
    for (char byte : bytes) putConsoleChar(static_cast<std::uint8_t>(byte));
}

// Changes only the model; the display gets the new shape when the model is next presented.
void ScreenLayer::cursorOff() { model_.cursorShape = CursorShape::Hidden; }

void ScreenLayer::cursorOn() { model_.cursorShape = CursorShape::Underline; }

KeyCode ScreenLayer::readKey() {
    display_.present(model_);
    return translateKey(display_.waitKey());
}

// An empty result means the wait ended without a key.
std::optional<KeyCode> ScreenLayer::readKeyOrReadable(int watched) {
    display_.present(model_);
    std::optional<RawKey> key = display_.waitKeyOrReadable(watched);
    if (!key) return std::nullopt;
    return translateKey(*key);
}

}  // namespace varnolik
