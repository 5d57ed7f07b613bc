// A data directory and a vdir beside it, as the sync run sees them: month files written and read
// through the month file's own loader and saver, vdir files written as a phone's syncer writes
// them (a new file renamed over the old), and the vdir read back event by event.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "appointments/slot.h"
#include "sync/sync_run.h"
#include "temp_dir.h"

namespace varnolik::sync::testing {

using Slots = std::map<SlotRef, std::string>;

// The vdir's events by their slot: the summary, and the file that holds it.
struct VdirEvents {
    Slots summaries;
    std::map<SlotRef, std::string> files;
};

class SyncDirs {
public:
    SyncDirs();

    DataDirectory data() const { return root_.data(); }
    const std::filesystem::path& vdir() const { return vdir_; }

    SyncOutcome sync(bool dryRun = false, bool force = false) const;

    // Puts the text in the slot, or erases the slot for "".
    void setSlot(const SlotRef& at, const std::string& text) const;
    Slots calendar() const;

    // A single event starting on the slot's half-hour, in a file of its own, floating time;
    // `extra` is lines of the event's besides (each ending in CRLF).
    void putEvent(const std::string& name, const std::string& uid, const SlotRef& at,
                  const std::string& summary, const std::string& extra = "") const;
    VdirEvents events() const;

private:
    varnolik::testing::TempDir root_;
    std::filesystem::path vdir_;
};

// The next run looks at everything: the state's stamp of a month file is put under a name that
// is no month's, so the months that changed cannot be told (a state without stamps is left so).
void lookAtEverythingNext(const SyncDirs& dirs);

// Today for every run: the window of series reaches from 1987-01-20 to 1990-01-20.
inline constexpr Date TODAY{1988, 1, 20};

// A state's text as a state of before wrote it: under that header, no checksums in the first
// lines of the rest and the sections.
std::string stateAsBefore(std::string_view text, std::string_view header);

inline SlotRef slot(int day, int halfHour) { return {{1988, 1, day}, halfHour}; }

}  // namespace varnolik::sync::testing
