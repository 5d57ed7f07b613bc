// The screen and keyboard layer: a 25 x 80 model of character and attribute bytes, a cursor,
// and the two ways of writing. Cell writes store with currentAttribute and never move the
// cursor; console output writes at the cursor like a teletype and keeps each cell's attribute.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/display.h"
#include "console/key_codes.h"

namespace varnolik {

namespace format_detail {

enum class ArgKind : std::uint8_t { Integer, String };

// clang-format off
template <class T>
concept StringLike = std::convertible_to<const T&, std::string_view> ||
                     std::same_as<std::decay_t<T>, const char*> || std::same_as<std::decay_t<T>, char*>;
// clang-format on

template <class T>
consteval ArgKind kindOf() {
    if constexpr (std::integral<T>) {
        return ArgKind::Integer;
    } else {
        static_assert(StringLike<T>, "printText takes integers and strings only");
        return ArgKind::String;
    }
}

// Not constexpr: reaching it while a format is checked at compile time is the compile error.
void formatDoesNotMatchItsArguments();

// One argument after type erasure.
struct Argument {
    ArgKind kind;
    long integer;
    std::string_view text;
};

template <class T>
Argument erase(const T& value) {
    if constexpr (std::integral<T>) {
        return Argument{ArgKind::Integer, static_cast<long>(value), {}};
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
        return Argument{ArgKind::String, 0, std::string_view(value)};
    } else {
        return Argument{ArgKind::String, 0, value == nullptr ? std::string_view() : std::string_view(value)};
    }
}

// A format text whose conversions are checked against the argument types when it is compiled:
// "%c", "%C" and "%d" take an integer, "%s" a string, anything else after "%" takes nothing.
template <class... Args>
struct FormatText {
    std::string_view text;

    // clang-format off
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    // clang-format on
    consteval FormatText(const S& s) : text(s) {
        constexpr std::array<ArgKind, sizeof...(Args)> kinds{kindOf<std::decay_t<Args>>()...};
        std::size_t next = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') continue;
            ++i;
            if (i < text.size() && text[i] == '-') ++i;
            if (i < text.size() && text[i] == '0') ++i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            if (i >= text.size()) break;
            char conversion = text[i];
            if (conversion == 'c' || conversion == 'C' || conversion == 'd' || conversion == 's') {
                ArgKind wanted = conversion == 's' ? ArgKind::String : ArgKind::Integer;
                if (next >= kinds.size() || kinds[next] != wanted) formatDoesNotMatchItsArguments();
                ++next;
            }
        }
        if (next != kinds.size()) formatDoesNotMatchItsArguments();
    }
};

// Formats into plain bytes (line feeds not yet translated).
std::string formatText(std::string_view format, const Argument* arguments, std::size_t count);

}  // namespace format_detail

class ScreenLayer {
public:
    explicit ScreenLayer(Display& display) : display_(display) {}

    // The attribute cell writes store; public as the calendar's code assigns it directly.
    std::uint8_t currentAttribute = ATTR_NORMAL;

    void setCursor(int row, int column);

    // Cell operations: currentAttribute is stored, the cursor does not move.
    void clearScreen();
    void clearToEndOfLine();
    void clearToEndOfScreen();
    void writeCell(std::uint8_t character);
    std::uint8_t readCell() const;

    // Console output: at the cursor, moving it on, keeping the cell's attribute.
    void echoChar(std::uint8_t character);
    void putConsoleChar(std::uint8_t character);
    void beep();
    // A data byte at the cursor as its glyph, the cell keeping its attribute, the cursor moving
    // on as console output does. Unlike echoChar no byte is a control: a 7 from a month file
    // is the dot, not the bell, and an 8 or a 10 does not move the cursor back or down.
    void putGlyph(std::uint8_t character);

    template <class... Args>
    void printText(format_detail::FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
        std::array<format_detail::Argument, sizeof...(Args)> erased{format_detail::erase(args)...};
        writeFormatted(format_detail::formatText(format.text, erased.data(), erased.size()));
    }

    void cursorOff();
    void cursorOn();

    // Paints the model, then waits for a key. May throw StopRequested.
    KeyCode readKey();
    // The same, but ended without a key as soon as `watched` has something to read (see
    // Display::waitKeyOrReadable): the console waits on it without knowing what it is.
    std::optional<KeyCode> readKeyOrReadable(int watched);
    // Whether readKey would find something at once (see Display).
    bool keyTypedAhead() { return display_.keyTypedAhead(); }

    // Paints the model now, keys waiting or not, before the program is busy for a while.
    void presentNow() { display_.presentNow(model_); }
    // Waits for fd to take bytes while the keyboard is still read (see Display).
    OutputWait waitForOutput(int fd, int timeoutMs) { return display_.waitForOutput(fd, timeoutMs); }

    const ScreenModel& model() const { return model_; }
    const Cell& cell(int row, int column) const { return model_.cells[row][column]; }
    int cursorRow() const { return model_.cursorRow; }
    int cursorColumn() const { return model_.cursorColumn; }
    bool cursorVisible() const { return model_.cursorShape != CursorShape::Hidden; }

private:
    void teletype(std::uint8_t character);
    void lineFeed();
    void writeFormatted(const std::string& bytes);
    void blank(int row, int fromColumn);

    Display& display_;
    ScreenModel model_{};
};

}  // namespace varnolik
