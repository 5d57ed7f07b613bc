// The print date selection below the month grid: dates 1..11, 12..22 and 23..the last in three
// columns on rows 11 onwards, each with its mark. The cursor walks down a column and on to the
// top of the next; from the month's last date it goes back to date 1.
#include "printing/print_selection.h"

#include "calendar/dates.h"

namespace varnolik {

namespace {

constexpr int LIST_TOP = 10;  // list row r is screen row LIST_TOP + r
constexpr int LIST_ROWS = 11;
constexpr int MARK_COLUMN_1 = 13;
constexpr int MARK_COLUMN_2 = 32;
constexpr int MARK_COLUMN_3 = 52;
constexpr int HELP_ROW = 23;

// Where each column of the list starts (the month's name) and where its marks stand; the
// date stands at column + 10.
struct ListColumn {
    int column;
    int mark;
};
constexpr ListColumn LIST_COLUMNS[] = {{0, MARK_COLUMN_1}, {19, MARK_COLUMN_2}, {39, MARK_COLUMN_3}};

void drawDateList(const char* monthName, int length, ScreenLayer& screen) {
    for (int r = 1; r <= LIST_ROWS; ++r) {
        // Dates r, r + 11 and r + 22; only the last column can run past the month's end.
        int date = r;
        for (const ListColumn& list : LIST_COLUMNS) {
            if (date > length) break;
            screen.setCursor(LIST_TOP + r, list.column);
            screen.printText("%s", monthName);
            screen.setCursor(LIST_TOP + r, list.column + 10);
            screen.printText("%2d", date);
            screen.setCursor(LIST_TOP + r, list.mark);
            screen.printText("_");
            date += LIST_ROWS;
        }
        screen.printText("\n");
    }
}

}  // namespace

void choosePrintDates(const CalendarState& state, PrintSelection& selection, ScreenLayer& screen) {
    const int length = daysInMonth(state.month, state.year);
    const char* monthName = MONTH_NAMES[state.month].data();

    // The list is drawn on a plain background even if a caller left the bar's attribute set;
    // the marks are console output and keep whatever the clear gave their cells.
    screen.currentAttribute = ATTR_NORMAL;
    screen.setCursor(LIST_TOP, 0);
    screen.clearToEndOfScreen();
    drawDateList(monthName, length, screen);

    // The count starts from nothing together with the flags, so the two always agree.
    selection.chosen.fill(0);
    selection.chosenCount = 0;

    screen.setCursor(HELP_ROW, 0);
    screen.printText("<SPACEBAR> Move Cursor      <RETURN> Select/Erase Date to Print");
    screen.printText("     <ESC> Quit");

    int d = 1;
    int r = 1;
    int c = MARK_COLUMN_1;
    for (;;) {
        if (d > length) d = 1;
        if (r == LIST_ROWS + 1 && c == MARK_COLUMN_1) r = 1, c = MARK_COLUMN_2;
        if (r == LIST_ROWS + 1 && c == MARK_COLUMN_2) r = 1, c = MARK_COLUMN_3;
        if (r + 22 > length && c == MARK_COLUMN_3) r = 1, c = MARK_COLUMN_1;

        screen.setCursor(LIST_TOP + r, c);
        screen.cursorOn();
        KeyCode key = screen.readKey();
        switch (key) {
            case KEY_ENTER:
                // The mark on the screen says whether the date is chosen.
                screen.setCursor(LIST_TOP + r, c);
                if (screen.readCell() == MARK_UNCHOSEN) {
                    screen.printText("%c", MARK_CHOSEN);
                    selection.chosen[d] = 1;
                    ++selection.chosenCount;
                } else {
                    screen.printText("%c", MARK_UNCHOSEN);
                    selection.chosen[d] = 0;
                    --selection.chosenCount;
                }
                ++d, ++r;
                break;
            case KEY_SPACE:
                ++d, ++r;
                break;
            case KEY_ESC:
                screen.cursorOff();
                return;
            default:
                screen.beep();
                break;
        }
    }
}

}  // namespace varnolik
