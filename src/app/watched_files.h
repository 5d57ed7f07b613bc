// The shown month's file and the note pad, watched while the calendar waits for a key, and what
// another program wrote to them taken into the stores and onto the screen.
#pragma once

#include <string>

#include "app/desk.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"

namespace varnolik {

// Before a key wait with nothing typed ahead: the watch follows the shown month (armed at the
// first such wait, and again whenever another month is shown since; a burst of keys that pages
// through months arms nothing until it ends). True when it was armed anew: what the files held
// before is then not known to be what they hold now (see showFileChanges).
bool watchDeskFiles(Desk& desk, const DataDirectory& dir);

// What came of the watch firing: which stores took another program's change, and the line for
// the message row when taking it kept a conflict.
struct WatchedChanges {
    bool month = false;
    bool notes = false;
    std::string conflict;
};

// The watch fired: its events taken, and each store given what another program wrote to its
// file, merged with what the calendar holds unsaved as its own save would. Nothing is drawn.
WatchedChanges takeWatchedChanges(Desk& desk, const DataDirectory& dir);

// The stores given what their files hold now, watch or no watch, and the screen as
// showWatchedChanges leaves it: for a watch just armed, which cannot tell of a write made between
// the file's read and the watch.
void showFileChanges(Desk& desk, ScreenLayer& screen, const DataDirectory& dir);

// The same in the calendar view: a month that changed has its date header and day panel drawn
// again, the bar and the hidden cursor staying where they were, and a conflict is said on row 22
// with the bell.
void showWatchedChanges(Desk& desk, ScreenLayer& screen, const DataDirectory& dir);

}  // namespace varnolik
