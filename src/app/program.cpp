// The run from start to end: the stores filled in their order, the title, the calendar view,
// then one key at a time until F10. A stop request from outside ends the run the way F10
// would, with the month and the note pad written first.
#include "app/program.h"

#include "app/dispatch.h"
#include "app/title_screen.h"
#include "appointments/appointment_book.h"
#include "appointments/day_panel.h"
#include "appointments/month_file.h"
#include "calendar/dates.h"
#include "calendar/month_view.h"
#include "notepad/note_pad.h"

namespace varnolik {

namespace {

// Blocks on the terminal until a key comes; nothing runs while it waits.
KeyCode waitKey(ScreenLayer& screen) { return screen.readKey(); }

void startUp(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now) {
    CalendarState& state = desk.state;
    clearDayFlags(desk.book);
    state.halfHour = 1;
    state.redrawPanel = 1;
    readToday(state, now);
    state.firstWeekday = dayOfWeek(1, state.month, state.year);
    loadMonth(state, desk.book, dir);
    loadNotePad(desk.notes, dir);
    showTitle(state, screen);
    drawMonthGrid(state, screen);
    state.todayDay = state.day;
    state.todayMonth = state.month;
    state.todayYear = state.year;
    state.weekday = dayOfWeek(state.day, state.month, state.year);
    screen.cursorOff();
    drawDateHeader(state, desk.book, screen);
    markDay(state, screen, ATTR_REVERSE);
    drawHourBar(state, desk.book, screen);
}

// Nobody is left to answer a message on the screen: whatever cannot be written is reported
// on standard error by the program once the terminal is back.
void saveOnStop(Desk& desk, const DataDirectory& dir) {
    SaveOutcome month = saveMonth(desk.state, desk.book, dir);
    if (!month.ok) desk.stopReport += month.message + "\n";
    WriteResult notes = saveNotePad(desk.notes, dir);
    if (!notes.ok && desk.notes.unsavedChanges) {
        desk.stopReport += notePadSaveFailure(desk.notes, notes) + "\n";
    }
}

}  // namespace

int runCalendar(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now) {
    try {
        startUp(desk, screen, dir, now);
        for (;;) {
            KeyCode key = waitKey(screen);
            clearSaveFailure(desk, screen);
            dispatchKey(desk, screen, dir, key);
            if (key == KEY_F10 && finishRun(desk, screen, dir)) break;
        }
    } catch (const StopRequested& stop) {
        saveOnStop(desk, dir);
        screen.clearScreen();
        screen.cursorOn();
        return 128 + stop.signalNumber;
    }
    screen.clearScreen();
    screen.cursorOn();
    return 0;
}

}  // namespace varnolik
