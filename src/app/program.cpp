// The run from start to end: what a killed save left behind put right, the stores filled in
// their order, the title, the calendar view, then one key at a time until F10. A stop request
// from outside ends the run the way F10 would, with the month and the note pad written first,
// or kept in recovery files where they cannot be.
#include "app/program.h"

#include "app/dispatch.h"
#include "app/title_screen.h"
#include "appointments/day_panel.h"
#include "appointments/month_file.h"
#include "calendar/dates.h"
#include "calendar/month_view.h"
#include "files/state_directory.h"
#include "notepad/note_pad.h"

namespace varnolik {

namespace {

// Blocks on the terminal until a key comes; nothing runs while it waits.
KeyCode waitKey(ScreenLayer& screen) { return screen.readKey(); }

void startUp(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now) {
    repairKilledSaves(dir);
    CalendarState& state = desk.state;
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
    screen.cursorOff();
    showSelectedDate(desk, screen);
    markDay(state, screen, ATTR_REVERSE);
    drawHourBar(state, desk.book, screen);
    showReadProblem(desk, screen);
}

// The line of the stop report for a file that could not be saved: where its copy went, or
// that there is none.
std::string keptOrLost(const std::string& failure, const RecoveryFile& copy) {
    if (copy.ok) return failure + "; a copy is in " + copy.path.string() + "\n";
    return failure + "; no copy could be kept: " + copy.reason + "\n";
}

bool isDataFileName(std::string_view name) {
    return isMonthFileName(name) || sameNameNoCase(name, NOTE_PAD_FILE);
}

}  // namespace

void repairKilledSaves(const DataDirectory& dir) {
    replayJournals(dir);
    removeSaveTemporaries(dir, isDataFileName);
}

void saveOnStop(Desk& desk, const DataDirectory& dir) {
    WriteResult month = saveMonth(desk.state, desk.book, dir);
    if (!month.ok) {
        RecoveryFile copy = writeRecoveryFile(dir, monthFileName(desk.state), monthFileBytes(desk.book));
        desk.stopReport += keptOrLost(month.message, copy);
    }
    WriteResult notes = saveNotePad(desk.notes, dir);
    if (!notes.ok) {
        RecoveryFile copy = writeRecoveryFile(dir, NOTE_PAD_FILE, notePadFileBytes(desk.notes));
        desk.stopReport += keptOrLost(notes.message, copy);
    }
}

int runCalendar(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now) {
    try {
        startUp(desk, screen, dir, now);
        for (;;) {
            KeyCode key = waitKey(screen);
            bool quitOffered = desk.quitOffered;
            clearSaveFailure(desk, screen);
            dispatchKey(desk, screen, dir, key);
            if (key != KEY_F10) continue;
            if (!quitOffered) {
                if (finishRun(desk, screen, dir)) break;
            } else if (std::optional<int> status = finishKeepingCopies(desk, screen, dir)) {
                screen.clearScreen();
                screen.cursorOn();
                return *status;
            }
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
