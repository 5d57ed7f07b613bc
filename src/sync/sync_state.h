// What a data directory and its vdir held at the end of the last sync: which slot each event of
// the vdir stands in, the text the slot then had, and each vdir file's fingerprint. Comparing it
// with both sides now tells a change on one side from a change on the other. It is kept in
// ".varnolik.sync" as lines of text; anything in it that cannot be read makes the whole state
// unknown, which the next run treats as a first run (merge, delete nothing).
//
// A vdir file's signature is its size, modification time and inode, as a filesystem storage of
// vdirsyncer tells a changed file: a file whose signature is the same is not read again.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnolik::sync {

inline constexpr const char* SYNC_STATE_FILE = ".varnolik.sync";

// One half-hour of one day: slot 1 is 8:00, slot 22 is 6:30 pm.
struct SlotRef {
    int year = 0;
    int month = 0;
    int day = 0;
    int slot = 0;
    auto operator<=>(const SlotRef&) const = default;
};

// One event of the vdir (or one occurrence of a series) standing in one slot.
struct Link {
    std::string uid;
    std::string recurrenceId;  // empty for a single event
    std::string file;          // its file's name in the vdir
    SlotRef at;
    std::string text;  // the slot's text (code page 437, trailing blanks trimmed) at the last run
    // The event came from the vdir, so its file is its own: only its SUMMARY is ever changed.
    bool fromVdir = false;
    // The slot's text before the SUMMARY, as the placing rules wrote it ("10:15 ", "All day ").
    std::string prefix;
    auto operator<=>(const Link&) const = default;
};

struct SyncState {
    std::vector<Link> links;
    // File name -> its signature, for every vdir file seen at the last run.
    std::unordered_map<std::string, std::string> files;
    // Occurrences of a series that were erased in the calendar: not pushed, never put back.
    std::set<std::pair<std::string, std::string>> erasedOccurrences;
    bool operator==(const SyncState&) const = default;
};

std::string formatSyncState(const SyncState& state);
// Nothing when the text is not a state this program wrote, whole.
std::optional<SyncState> parseSyncState(std::string_view text);

}  // namespace varnolik::sync
