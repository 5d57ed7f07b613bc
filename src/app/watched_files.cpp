// Another program's write is taken in as the calendar's own save would meet it, the file merged
// slot by slot (line by line on the note pad) with whatever the calendar holds unsaved: between
// keys the idle save has just written what was typed, so that is mostly nothing, and the file
// comes in as it is.
#include "app/watched_files.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.h"
#include "appointments/month_file.h"
#include "files/write_lock.h"
#include "notepad/note_pad.h"
#include "notepad/note_pad_merge.h"

namespace varnolik {

bool watchDeskFiles(Desk& desk, const DataDirectory& dir) {
    Month shown = monthOf(desk.state);
    if (desk.watchArmed && desk.watchedMonth == shown) return false;
    desk.watch.watch(dir.path, {monthFileName(shown), std::string(NOTE_PAD_FILE)});
    desk.watchedMonth = shown;
    desk.watchArmed = true;
    // What the watch of the month before still holds is spent.
    desk.watch.takeEvents();
    return true;
}

namespace {

// A writer holds a file's write lock for a few milliseconds, until what it writes is whole.
constexpr std::chrono::milliseconds TAKE_LOCK_WAIT{1000};

// A file gone is not taken from the watch as a store emptied: the wake may be the first of a
// directory being removed, whose files go before it does, or of a writer that removes before it
// makes the file anew. The screen goes on showing it; a save with changes meets the removal.
// A file is read under its write lock, so a write still under way (in place, a close before the
// last record) is never taken half done; one that outlasts the wait is taken at the wake its
// end brings.
template <class Take>
FileTake takeIfThere(const DataDirectory& dir, std::string_view name, Take take) {
    if (!findFileNoCase(dir, name)) return {};
    FileWriteLock lock = FileWriteLock::takeToRead(dir, name, CALENDAR_PROGRAM, TAKE_LOCK_WAIT);
    if (!lock.held()) return {};
    return take();
}

WatchedChanges takeFileChanges(Desk& desk, const DataDirectory& dir) {
    WatchedChanges changes;
    const Month shown = monthOf(desk.state);
    FileTake month =
        takeIfThere(dir, monthFileName(shown), [&] { return takeMonthFile(shown, desk.book, dir); });
    FileTake notes = takeIfThere(dir, NOTE_PAD_FILE, [&] { return takeNotePadFile(desk.notes, dir); });
    changes.month = month.taken;
    changes.notes = notes.taken;
    changes.conflict = month.conflict.empty() ? notes.conflict : month.conflict;
    return changes;
}

void showChanges(Desk& desk, ScreenLayer& screen, const WatchedChanges& changes) {
    if (changes.month) showTakenMonth(desk, screen);
    if (!changes.conflict.empty()) showMessage(desk, screen, changes.conflict);
}

}  // namespace

WatchedChanges takeWatchedChanges(Desk& desk, const DataDirectory& dir) {
    if (!desk.watch.takeEvents()) return {};
    return takeFileChanges(desk, dir);
}

void showFileChanges(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    showChanges(desk, screen, takeFileChanges(desk, dir));
}

void showWatchedChanges(Desk& desk, ScreenLayer& screen, const DataDirectory& dir) {
    showChanges(desk, screen, takeWatchedChanges(desk, dir));
}

}  // namespace varnolik
