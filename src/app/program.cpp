// The run from start to end: what a killed save left behind put right, the stores filled in
// their order, the title, the calendar view, then one key at a time until F10. A stop request
// from outside ends the run the way F10 would, with the month and the note pad written first,
// or kept in recovery files where they cannot be; so does a failure of the program's own, which
// then also says what went wrong.
#include "app/program.h"

#include <exception>
#include <optional>
#include <string>

#include "app/dispatch.h"
#include "app/title_screen.h"
#include "app/watched_files.h"
#include "appointments/day_panel.h"
#include "appointments/month_file.h"
#include "calendar/dates.h"
#include "calendar/month_view.h"
#include "files/journal.h"
#include "files/state_directory.h"
#include "notepad/note_pad.h"

namespace varnolik {

namespace {

// Blocks on the terminal and the watch over the shown month's file and the note pad until a key
// comes; nothing runs while it waits but what another program's write to them brings in. Before
// it blocks, with nothing typed ahead, what changed is written, so that nothing typed waits for
// F10.
KeyCode waitKey(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    for (;;) {
        if (!screen.keyTypedAhead()) {
            saveWhileIdle(desk, screen, dir);
            if (watchDeskFiles(desk, dir)) showFileChanges(desk, screen, dir);
        }
        if (std::optional<KeyCode> key = screen.readKeyOrReadable(desk.watch.descriptor())) return *key;
        showWatchedChanges(desk, screen, dir);
    }
}

void startUp(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now) {
    std::vector<std::string> keptAside = repairKilledSaves(dir);
    CalendarState& state = desk.state;
    state.redrawPanel = 1;
    readToday(state, now);
    state.firstWeekday = dayOfWeek(1, state.month, state.year);
    loadMonth(monthOf(state), desk.book, dir);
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
    if (!desk.book.fileUnreadable && !keptAside.empty()) showMessage(desk, screen, keptAside.front());
}

bool isDataFileName(std::string_view name) {
    return isMonthFileName(name) || sameNameNoCase(name, NOTE_PAD_FILE);
}

// The failure's own words, for standard error.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& known) {
        return known.what();
    } catch (...) {
    }
    return "an unknown error";
}

// The end of every run: the screen blanked and the cursor shown again.
void endScreen(ScreenLayer& screen) {
    screen.clearScreen();
    screen.cursorOn();
}

// The saves of a stop, and a line in the report should they fail on an error of their own.
void saveReportingFailure(Desk& desk, const DataDirectory& dir) {
    try {
        saveOnStop(desk, dir);
    } catch (...) {
        desk.stopReport += "saving stopped on an error: " + describe(std::current_exception()) + "\n";
    }
}

// After a failure, only the user's own changes are written: a store without any is on disk as
// it is, and one whose load the failure cut short must not be written over its file.
void saveAfterFailure(Desk& desk, const DataDirectory& dir) {
    if (!monthHasUnsavedChanges(desk.book)) desk.book.fileUnreadable = true;
    if (!notePadHasUnsavedChanges(desk.notes)) desk.notes.fileUnreadable = true;
    saveReportingFailure(desk, dir);
}

}  // namespace

std::vector<std::string> repairKilledSaves(const DataDirectory& dir) {
    JournalReplay replay = replayJournals(dir);
    removeSaveTemporaries(dir, isDataFileName);
    return replay.keptAside;
}

void saveOnStop(Desk& desk, const DataDirectory& dir) { saveOrKeepCopies(desk, dir, false, desk.stopReport); }

int runCalendar(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::time_t now) {
    // Before the key loop nothing can have been typed, so a failure there has nothing to save.
    bool running = false;
    try {
        startUp(desk, screen, dir, now);
        // Watched from the start, so that a burst typed ahead of the first wait (into the note
        // pad, say) is watched over as well.
        if (watchDeskFiles(desk, dir)) showFileChanges(desk, screen, dir);
        running = true;
        for (;;) {
            KeyCode key = waitKey(desk, screen, dir);
            bool quitOffered = desk.quitOffered;
            clearSaveFailure(desk, screen);
            dispatchKey(desk, screen, dir, key);
            if (key != KEY_F10) continue;
            if (!quitOffered) {
                if (finishRun(desk, screen, dir)) break;
            } else if (std::optional<int> status = finishKeepingCopies(desk, screen, dir)) {
                endScreen(screen);
                return *status;
            }
        }
        endScreen(screen);
        return 0;
    } catch (const StopRequested& stop) {
        saveReportingFailure(desk, dir);
        try {
            endScreen(screen);
        } catch (...) {
            // The terminal is given back all the same, by the program.
        }
        return 128 + stop.signalNumber;
    } catch (...) {
        std::string failure = describe(std::current_exception());
        if (running) saveAfterFailure(desk, dir);
        desk.stopReport.insert(0, "stopped by an error: " + failure + "\n");
        try {
            endScreen(screen);
        } catch (...) {
            // The terminal is given back all the same, by the program.
        }
        return 1;
    }
}

}  // namespace varnolik
