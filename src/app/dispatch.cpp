// The key dispatch of the calendar view. Every change of month writes the month being left
// before the new one is read, so the book always holds the shown month; a save that fails with
// unsaved changes keeps the book and stays on the shown month, so nothing typed is lost. While
// such a failure is on row 22, a second F10 quits all the same, with what could not be saved
// kept in a recovery file.
#include "app/dispatch.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/watched_files.h"
#include "appointments/day_panel.h"
#include "appointments/line_entry.h"
#include "appointments/month_file.h"
#include "calendar/date_moves.h"
#include "calendar/dates.h"
#include "calendar/month_view.h"
#include "console/message_line.h"
#include "files/state_directory.h"
#include "files/write_lock.h"
#include "notepad/note_pad_merge.h"
#include "notepad/note_pad_screen.h"
#include "printing/appointment_printout.h"
#include "printing/notepad_printout.h"
#include "printing/print_selection.h"

namespace varnolik {

namespace {

constexpr int MESSAGE_ROW = 22;
constexpr std::string_view QUIT_OFFER = "; F10 again quits";

using DayMove = std::int16_t (*)(std::int16_t, std::int16_t);

void moveDay(Desk& desk, ScreenLayer& screen, DayMove move) {
    CalendarState& state = desk.state;
    markDay(state, screen, ATTR_NORMAL);
    state.previousDay = state.day;
    state.day = move(state.day, daysInMonth(state.month, state.year));
    markDay(state, screen, ATTR_REVERSE);
    showSelectedDate(desk, screen);
}

// Another program that writes the file (import, sync) holds its write lock for a read and a
// write, a few milliseconds, or, for a sync that writes many months, until it has written the
// first few dozen of them: a second is waited for, and past that the save fails with the holder
// named, to be tried again at the next idle.
constexpr std::chrono::milliseconds SAVE_LOCK_WAIT{1000};

// One store's save under its file's write lock, so that nothing another program writes falls
// between the save's look at the file (and the merge of what it found) and its write.
WriteResult underWriteLock(const DataDirectory& dir, const std::string& fileName,
                           const std::function<WriteResult()>& save) {
    FileWriteLock lock = FileWriteLock::take(dir, fileName, CALENDAR_PROGRAM, SAVE_LOCK_WAIT);
    if (lock.held()) return save();
    WriteResult busy = WriteResult::failure(lock.refusal());
    busy.message = lock.refusal();
    return busy;
}

WriteResult saveShownMonthLocked(Desk& desk, const DataDirectory& dir, FileTake& took) {
    return underWriteLock(dir, monthFileName(monthOf(desk.state)),
                          [&] { return saveMonthMerging(monthOf(desk.state), desk.book, dir, took); });
}

WriteResult saveNotePadLocked(Desk& desk, const DataDirectory& dir, FileTake& took) {
    return underWriteLock(dir, NOTE_PAD_FILE, [&] { return saveNotePadMerging(desk.notes, dir, took); });
}

// Writes the shown month away, merged with what another program wrote meanwhile; false (after
// saying so) when it could not be written and the book had to be kept. `took` says what the
// merge took.
bool saveShownMonth(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, FileTake& took) {
    WriteResult outcome = saveShownMonthLocked(desk, dir, took);
    if (outcome.ok) return true;
    // The month stays on the screen, with what the merge took into it.
    if (took.taken) showTakenMonth(desk, screen);
    showSaveFailure(desk, screen, outcome.message);
    return false;
}

// The month left, saved: a conflict its merge kept is said over the new month.
bool leaveShownMonth(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, std::string& conflict) {
    FileTake took;
    bool saved = saveShownMonth(desk, screen, dir, took);
    conflict = took.conflict;
    return saved;
}

// The second half of F1, F2 and F3: the new month read and shown with its whole panel.
void showNewMonth(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    CalendarState& state = desk.state;
    loadMonth(monthOf(state), desk.book, dir);
    state.firstWeekday = dayOfWeek(1, state.month, state.year);
    drawMonthGrid(state, screen);
    markDay(state, screen, ATTR_REVERSE);
    state.redrawPanel = 1;
    showSelectedDate(desk, screen);
    showReadProblem(desk, screen);
}

void changeMonth(Desk& desk, ScreenLayer& screen, const DataDirectory& dir, int delta) {
    if (!monthStepAllowed(desk.state, delta)) {
        screen.beep();
        return;
    }
    std::string conflict;
    if (!leaveShownMonth(desk, screen, dir, conflict)) return;
    stepMonth(desk.state, delta);
    showNewMonth(desk, screen, dir);
    if (!conflict.empty()) showMessage(desk, screen, conflict);
}

void returnToToday(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    std::string conflict;
    if (!leaveShownMonth(desk, screen, dir, conflict)) return;
    CalendarState& state = desk.state;
    state.year = state.todayYear;
    state.day = state.todayDay;
    state.month = state.todayMonth;
    showNewMonth(desk, screen, dir);
    if (!conflict.empty()) showMessage(desk, screen, conflict);
}

// After the print selection or the note pad has had the screen: the whole calendar view again.
void rebuildView(Desk& desk, ScreenLayer& screen) {
    CalendarState& state = desk.state;
    state.redrawPanel = 1;
    drawMonthGrid(state, screen);
    showSelectedDate(desk, screen);
    markDay(state, screen, ATTR_REVERSE);
    drawHourBar(state, desk.book, screen);
}

void printChosenDates(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    choosePrintDates(desk.state, desk.selection, screen);
    rebuildView(desk, screen);
    if (desk.selection.chosenCount == 0) return;
    // The view is on the terminal before the printer gets anything, however long that takes.
    screen.presentNow();
    std::string failure = printAppointments(desk.state, desk.book, desk.selection, screen, dir);
    if (!failure.empty()) showMessage(desk, screen, failure);
}

}  // namespace

void showTakenMonth(Desk& desk, ScreenLayer& screen) {
    int row = screen.cursorRow();
    int column = screen.cursorColumn();
    drawDateHeader(desk.state, screen);
    drawDayPanel(desk.state, desk.book, screen);
    screen.setCursor(row, column);
}

void showSelectedDate(Desk& desk, ScreenLayer& screen) {
    CalendarState& state = desk.state;
    state.weekday = dayOfWeek(state.day, state.month, state.year);
    drawDateHeader(state, screen);
    showDayPanel(state, desk.book, screen);
    cursorToSelectedDate(state, screen);
}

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
            moveHourBar(state, desk.book, screen);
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
            runNotePad(
                desk.notes, desk.noteView, screen,
                [&dir](const NotePad& pad, ScreenLayer& shown) { return printNotePad(pad, shown, dir); },
                [&desk, &dir, &screen] {
                    IdleSave saved = saveWhileIdle(desk, dir);
                    if (saved.notesTaken) {
                        drawNotePadScreen(desk.notes, desk.noteView, screen);
                        showNoteBar(desk.notes, desk.noteView, screen);
                    }
                    return saved.message;
                },
                NotePadWatch{desk.watch.descriptor(), [&desk, &dir] {
                                 WatchedChanges changes = takeWatchedChanges(desk, dir);
                                 return NotePadTake{changes.notes, changes.conflict};
                             }});
            rebuildView(desk, screen);
            break;
        case KEY_F10:
            break;
        default:
            screen.beep();
            break;
    }
}

namespace {

// Not even the recovery file could be written: the program stays, and F10 tries it all again.
void showCopyFailure(Desk& desk, ScreenLayer& screen, const std::string& reason) {
    showMessage(desk, screen, "No copy kept either: " + reason);
    desk.quitOffered = true;
}

// The desk's two stores, the shown month and the note pad, as the saves that go over both of
// them take them.
// Each save first merges what another program wrote to the file meanwhile.
struct DeskStore {
    StoreFile& kept;
    std::string fileName;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::function<WriteResult(FileTake& took)> save;
};

std::array<DeskStore, 2> deskStores(Desk& desk, const DataDirectory& dir) {
    return {DeskStore{desk.book, monthFileName(monthOf(desk.state)),
                      [&desk] { return monthFileBytes(desk.book); },
                      [&desk, &dir](FileTake& took) { return saveShownMonthLocked(desk, dir, took); }},
            DeskStore{desk.notes, NOTE_PAD_FILE, [&desk] { return notePadFileBytes(desk.notes); },
                      [&desk, &dir](FileTake& took) { return saveNotePadLocked(desk, dir, took); }}};
}

}  // namespace

IdleSave saveWhileIdle(Desk& desk, const DataDirectory& dir) {
    IdleSave idle;
    for (const DeskStore& store : deskStores(desk, dir)) {
        std::vector<std::uint8_t> bytes = store.bytes();
        // Nothing new since the file was read or written, or since this very save failed.
        if (bytes == store.kept.savedImage) continue;
        if (!store.kept.failedMessage.empty() && bytes == store.kept.failedImage) continue;
        FileTake took;
        WriteResult saved = store.save(took);
        if (took.taken) (&store.kept == &desk.book ? idle.monthTaken : idle.notesTaken) = true;
        if (idle.message.empty()) idle.message = took.conflict;
        if (saved.ok) {
            if (desk.idleFailureOf == &store.kept) desk.idleFailureShown.clear();
        } else if (saved.message != desk.idleFailureShown) {
            desk.idleFailureShown = saved.message;
            desk.idleFailureOf = &store.kept;
            if (idle.message.empty()) idle.message = saved.message;
        }
    }
    return idle;
}

void saveWhileIdle(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    IdleSave saved = saveWhileIdle(desk, dir);
    if (saved.monthTaken) showTakenMonth(desk, screen);
    if (!saved.message.empty()) showMessage(desk, screen, saved.message);
}

bool finishRun(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    // Both saves leave the stores as they are but for what their merge took, so a view that has
    // to stay still shows them.
    FileTake took;
    if (!saveShownMonth(desk, screen, dir, took)) return false;
    WriteResult notes = saveNotePadLocked(desk, dir, took);
    if (notes.ok) return true;
    showSaveFailure(desk, screen, notes.message);
    return false;
}

void showMessage(Desk& desk, ScreenLayer& screen, std::string_view message) {
    showMessageLine(desk.message, MESSAGE_ROW, screen, message);
}

std::optional<std::string> saveOrKeepCopies(Desk& desk, const DataDirectory& dir, bool stopAtLostCopy,
                                            std::string& lines) {
    for (const DeskStore& store : deskStores(desk, dir)) {
        // No failure of one store's save may keep the other from its save or its copy.
        WriteResult saved = WriteResult::success();
        try {
            FileTake took;
            saved = store.save(took);
        } catch (const std::exception& failure) {
            saved = WriteResult::failure(failure.what());
            saved.message = "Cannot save " + store.fileName + ": " + failure.what();
        }
        if (saved.ok) continue;
        RecoveryFile copy = writeRecoveryFile(dir, store.fileName, store.bytes());
        if (copy.ok) {
            lines += saved.message + "; a copy is in " + copy.path.string() + "\n";
        } else if (stopAtLostCopy) {
            return copy.reason;
        } else {
            lines += saved.message + "; no copy could be kept: " + copy.reason + "\n";
        }
    }
    return std::nullopt;
}

std::optional<int> finishKeepingCopies(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    std::string report;
    if (std::optional<std::string> lost = saveOrKeepCopies(desk, dir, true, report)) {
        showCopyFailure(desk, screen, *lost);
        return std::nullopt;
    }
    desk.stopReport += report;
    return report.empty() ? EXIT_SAVED : EXIT_KEPT_IN_RECOVERY;
}

void showSaveFailure(Desk& desk, ScreenLayer& screen, std::string_view message) {
    // The offer to quit is always seen: the message gives way to it when the row is short.
    showMessage(desk, screen, fitMessage(message, QUIT_OFFER));
    desk.quitOffered = true;
}

void showReadProblem(Desk& desk, ScreenLayer& screen) {
    if (desk.book.fileUnreadable) showMessage(desk, screen, desk.book.readProblem);
}

void clearSaveFailure(Desk& desk, ScreenLayer& screen) {
    desk.quitOffered = false;
    clearMessageLine(desk.message, MESSAGE_ROW, screen);
}

}  // namespace varnolik
