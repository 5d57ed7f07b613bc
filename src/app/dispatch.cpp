// The key dispatch of the calendar view. Every change of month writes the month being left
// before the new one is read, so the book always holds the shown month; a save that fails with
// unsaved changes keeps the book and stays on the shown month, so nothing typed is lost.
#include "app/dispatch.h"

#include <string>

#include "appointments/day_panel.h"
#include "appointments/line_entry.h"
#include "appointments/month_file.h"
#include "calendar/date_moves.h"
#include "calendar/dates.h"
#include "calendar/month_view.h"
#include "notepad/note_pad_screen.h"
#include "printing/appointment_printout.h"
#include "printing/print_selection.h"

namespace varnolik {

namespace {

constexpr int MESSAGE_ROW = 22;

using DayMove = std::int16_t (*)(std::int16_t, std::int16_t);

void moveDay(Desk& desk, ScreenLayer& screen, DayMove move) {
    CalendarState& state = desk.state;
    markDay(state, screen, ATTR_NORMAL);
    state.previousDay = state.day;
    state.day = move(state.day, daysInMonth(state.month, state.year));
    markDay(state, screen, ATTR_REVERSE);
    drawDateHeader(state, desk.book, screen);
}

// Writes the shown month away; false (after saying so) when it could not be written and the
// book had to be kept.
bool saveShownMonth(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    SaveOutcome outcome = saveMonth(desk.state, desk.book, dir);
    if (!outcome.ok) showSaveFailure(desk, screen, outcome.message);
    return outcome.ok;
}

// The second half of F1, F2 and F3: the new month read and shown with its whole panel.
void showNewMonth(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    CalendarState& state = desk.state;
    loadMonth(state, desk.book, dir);
    state.firstWeekday = dayOfWeek(1, state.month, state.year);
    drawMonthGrid(state, screen);
    markDay(state, screen, ATTR_REVERSE);
    state.redrawPanel = 1;
    drawDateHeader(state, desk.book, screen);
}

void changeMonth(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, int delta) {
    if (!monthStepAllowed(desk.state, delta)) {
        screen.beep();
        return;
    }
    if (!saveShownMonth(desk, screen, dir)) return;
    stepMonth(desk.state, delta);
    showNewMonth(desk, screen, dir);
}

void returnToToday(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    if (!saveShownMonth(desk, screen, dir)) return;
    CalendarState& state = desk.state;
    state.year = state.todayYear;
    state.halfHour = 1;
    state.day = state.todayDay;
    state.month = state.todayMonth;
    showNewMonth(desk, screen, dir);
}

// After the print selection or the note pad has had the screen: the whole calendar view again.
void rebuildView(Desk& desk, ScreenLayer& screen) {
    CalendarState& state = desk.state;
    state.redrawPanel = 1;
    drawMonthGrid(state, screen);
    drawDateHeader(state, desk.book, screen);
    markDay(state, screen, ATTR_REVERSE);
    drawHourBar(state, desk.book, screen);
}

void printChosenDates(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    desk.selection.chosenCount = 0;
    choosePrintDates(desk.state, desk.selection, screen);
    rebuildView(desk, screen);
    if (desk.selection.chosenCount == 0) return;
    // The view is on the terminal before the printer gets anything, however long that takes.
    screen.presentNow();
    std::string failure = printAppointments(desk.state, desk.book, desk.selection, screen, dir);
    if (!failure.empty()) showSaveFailure(desk, screen, failure);
}

}  // namespace

void dispatchKey(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, KeyCode key) {
    CalendarState& state = desk.state;
    switch (key) {
        case KEY_RIGHT:
            moveDay(desk, screen, dayAfterRight);
            break;
        case KEY_LEFT:
            moveDay(desk, screen, dayAfterLeft);
            break;
        case KEY_UP:
            moveDay(desk, screen, dayAfterUp);
            break;
        case KEY_DOWN:
            moveDay(desk, screen, dayAfterDown);
            break;
        case KEY_SPACE:
            ++state.halfHour;
            drawHourBar(state, desk.book, screen);
            cursorToHourBar(state, screen);
            break;
        case KEY_INS:
            insertAppointment(state, desk.book, screen);
            state.redrawPanel = 1;
            break;
        case KEY_DEL:
            deleteAppointment(state, desk.book, screen);
            break;
        case KEY_F1:
            changeMonth(desk, screen, dir, -1);
            break;
        case KEY_F2:
            changeMonth(desk, screen, dir, +1);
            break;
        case KEY_F3:
            returnToToday(desk, screen, dir);
            break;
        case KEY_F4:
            printChosenDates(desk, screen, dir);
            break;
        case KEY_F5:
            runNotePad(desk.notes, desk.noteView, screen, dir);
            rebuildView(desk, screen);
            break;
        case KEY_F10:
            break;
        default:
            screen.beep();
            break;
    }
}

bool finishRun(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    // A successful save empties the book; this copy gives it back if the program has to stay.
    AppointmentBook shown = desk.book;
    if (!saveShownMonth(desk, screen, dir)) return false;
    WriteResult notes = saveNotePad(desk.notes, dir);
    if (notes.ok || !desk.notes.unsavedChanges) return true;

    // The view stays on the screen, so the book must still hold what it shows. It is not read
    // back from the file: a directory that just refused the note pad may not give it.
    desk.book = shown;
    if (desk.book.unsavedChanges) {
        // Those changes are in the file now.
        desk.book.unsavedChanges = false;
        desk.book.fileUnreadable = false;
    }
    showSaveFailure(desk, screen, notePadSaveFailure(desk.notes, notes));
    return false;
}

void showSaveFailure(Desk& desk, ScreenLayer& screen, std::string_view message) {
    screen.beep();
    if (!desk.messageShown) desk.cursorBeforeMessage = {screen.cursorRow(), screen.cursorColumn()};
    screen.setCursor(MESSAGE_ROW, 0);
    screen.clearToEndOfLine();
    screen.setCursor(MESSAGE_ROW, 1);
    // One line only: a longer text would run on into the key help below.
    std::string line(message.substr(0, SCREEN_COLUMNS - 2));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    screen.printText("%s", line);
    desk.messageShown = true;
    // A screen reader reads the message where the hidden cursor is: on its first character,
    // until the next key gives the cursor back to what it rested on before.
    screen.setCursor(MESSAGE_ROW, 1);
}

void clearSaveFailure(Desk& desk, ScreenLayer& screen) {
    if (!desk.messageShown) return;
    screen.setCursor(MESSAGE_ROW, 0);
    screen.clearToEndOfLine();
    desk.messageShown = false;
    screen.setCursor(desk.cursorBeforeMessage.row, desk.cursorBeforeMessage.column);
}

}  // namespace varnolik
