// The month grid is printed row by row from the top left, so every cell keeps the normal
// attribute the clear gave it; only markDay writes cells with an attribute of its own. The
// header is cleared to the end of row 1 first, so a shorter date leaves nothing of a longer one.
#include "calendar/month_view.h"

#include <string>

#include "calendar/dates.h"
#include "text/cp437.h"

namespace varnolik {

namespace {

constexpr int GRID_FIRST_WEEK_ROW = 3;
constexpr int HEADER_ROW = 1;
constexpr int HEADER_COLUMN = 40;

// A border row: left end, then seven two-character cells of `fill` split by `inner`, right end.
std::string borderRow(std::uint8_t left, std::uint8_t fill, std::uint8_t inner, std::uint8_t right) {
    std::string row(1, static_cast<char>(left));
    for (int cell = 0; cell < 7; ++cell) {
        if (cell > 0) row += static_cast<char>(inner);
        row.append(2, static_cast<char>(fill));
    }
    row += static_cast<char>(right);
    return row;
}

// A week row from the seven cell texts.
std::string weekRow(const std::string (&cells)[7]) {
    std::string row(1, static_cast<char>(box::DOUBLE_VERTICAL));
    for (int cell = 0; cell < 7; ++cell) {
        if (cell > 0) row += static_cast<char>(box::SINGLE_VERTICAL);
        row += cells[cell];
    }
    row += static_cast<char>(box::DOUBLE_VERTICAL);
    return row;
}

std::string dayCell(int day) {
    std::string text = std::to_string(day);
    return text.size() < 2 ? " " + text : text;
}

void printRow(ScreenLayer& screen, const std::string& row) { screen.printText("%s\n", row); }

void drawGridTop(ScreenLayer& screen) {
    screen.clearScreen();
    screen.setCursor(0, 0);
    printRow(screen, borderRow(box::DOUBLE_TOP_LEFT, box::DOUBLE_HORIZONTAL, box::DOUBLE_TOP_SINGLE,
                               box::DOUBLE_TOP_RIGHT));
    const std::string initials[7] = {" S", " M", " T", " W", " T", " F", " S"};
    printRow(screen, weekRow(initials));
    printRow(screen, borderRow(box::DOUBLE_LEFT_SINGLE, box::SINGLE_HORIZONTAL, box::SINGLE_CROSS,
                               box::DOUBLE_RIGHT_SINGLE));
}

// Layout 1..7: the 1st stands in the cell of weekday layout - 1, the cells before it are empty.
void drawFirstWeek(ScreenLayer& screen, int layout, int firstDay) {
    std::string cells[7];
    for (int cell = 0; cell < 7; ++cell) {
        int day = firstDay + cell - (layout - 1);
        cells[cell] = day >= firstDay ? dayCell(day) : "  ";
    }
    printRow(screen, weekRow(cells));
}

void drawFullWeeks(ScreenLayer& screen, int from, int to) {
    for (int sunday = from; sunday < to; sunday += 7) {
        std::string cells[7];
        for (int cell = 0; cell < 7; ++cell) cells[cell] = dayCell(sunday + cell);
        printRow(screen, weekRow(cells));
    }
}

// The last week holds `count` days from `firstDay` in its first cells.
void drawLastWeek(ScreenLayer& screen, int count, int firstDay) {
    std::string cells[7];
    for (int cell = 0; cell < 7; ++cell) cells[cell] = cell < count ? dayCell(firstDay + cell) : "  ";
    printRow(screen, weekRow(cells));
}

// Row and column of the tens character of the selected date's cell; the units digit is beside it.
struct DayCell {
    int row;
    int column;
};

DayCell selectedCell(const CalendarState& state) {
    int position = state.firstWeekday + state.day - 1;
    return DayCell{GRID_FIRST_WEEK_ROW + position / 7, 3 * (position % 7) + 1};
}

void drawGridBottom(ScreenLayer& screen) {
    printRow(screen, borderRow(box::DOUBLE_BOTTOM_LEFT, box::DOUBLE_HORIZONTAL, box::DOUBLE_BOTTOM_SINGLE,
                               box::DOUBLE_BOTTOM_RIGHT));
}

}  // namespace

void drawMonthGrid(const CalendarState& state, ScreenLayer& screen) {
    drawGridTop(screen);
    int length = daysInMonth(state.month, state.year);
    drawFirstWeek(screen, state.firstWeekday + 1, 1);
    int secondSunday = 8 - state.firstWeekday;
    int lastSunday = secondSunday;
    while (lastSunday + 7 <= length) lastSunday += 7;
    drawFullWeeks(screen, secondSunday, lastSunday);
    drawLastWeek(screen, length - lastSunday + 1, lastSunday);
    drawGridBottom(screen);
}

void markDay(const CalendarState& state, ScreenLayer& screen, std::uint8_t attribute) {
    auto [row, column] = selectedCell(state);
    std::uint8_t tens = state.day >= 10 ? static_cast<std::uint8_t>('0' + state.day / 10) : std::uint8_t{' '};
    std::uint8_t units = static_cast<std::uint8_t>('0' + state.day % 10);

    std::uint8_t saved = screen.currentAttribute;
    screen.currentAttribute = attribute;
    screen.setCursor(row, column);
    screen.writeCell(tens);
    screen.setCursor(row, column + 1);
    screen.writeCell(units);
    screen.currentAttribute = saved;
}

void drawDateHeader(const CalendarState& state, ScreenLayer& screen) {
    screen.setCursor(HEADER_ROW, HEADER_COLUMN);
    screen.clearToEndOfLine();
    screen.setCursor(HEADER_ROW, HEADER_COLUMN);
    screen.printText("%s", WEEKDAY_NAMES[static_cast<std::size_t>(state.weekday)].data());
    screen.printText("%s %d,%d", MONTH_NAMES[static_cast<std::size_t>(state.month)].data(), state.day,
                     state.year);
}

void cursorToSelectedDate(const CalendarState& state, ScreenLayer& screen) {
    auto [row, column] = selectedCell(state);
    screen.setCursor(row, column + 1);
}

}  // namespace varnolik
