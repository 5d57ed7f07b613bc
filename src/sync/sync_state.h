// What a data directory and its vdir held at the end of the last sync: which slot each event of
// the vdir stands in, the text the slot then had, and each vdir file's fingerprint. Comparing it
// with both sides now tells a change on one side from a change on the other. It is kept in
// ".varnolik.sync" as lines of text; anything in it that cannot be read, or a section whose
// checksum it does not match, makes the whole state unknown, which the next run treats as a
// first run (merge, delete nothing).
//
// A vdir file's signature is its size, modification and change times and inode: a file whose
// signature is the same is not read again. The change time is what tells a file rewritten in
// place with its size and modification time put back (rsync --inplace -t) from one untouched.
//
// Ahead of all that, the stamps of both sides as the run left them: the vdir directory's and each
// month file's. A vdir file is changed by writing a new one and renaming it over the old (the
// vdir format asks it, and vdirsyncer and khal do it), which changes the directory; a month file
// changes its own. A run that finds every stamp as it was has nothing to do, and knows it from a
// few stats instead of one for every event.
#pragma once

#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appointments/slot.h"
#include "calendar/date.h"

namespace varnolik::sync {

inline constexpr const char* SYNC_STATE_FILE = ".varnolik.sync";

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

// A vdir file's signature: what a write or a replacement of it changes.
struct Signature {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;  // the modification time
    std::int64_t nanoseconds = 0;
    std::uint64_t inode = 0;
    std::int64_t changedSeconds = 0;  // the change time, which no program can set back
    std::int64_t changedNanoseconds = 0;
    // False for a signature a state of before kept, without the change time.
    bool changeKnown = true;
    auto operator<=>(const Signature&) const = default;
};

// Whether a file whose signature is `now` is still the one `kept` was taken of. A signature
// kept without the change time is matched on the rest, once: the run keeps the whole one.
inline bool sameFile(const Signature& kept, const Signature& now) {
    if (kept.changeKnown) return kept == now;
    return kept.size == now.size && kept.seconds == now.seconds && kept.nanoseconds == now.nanoseconds &&
           kept.inode == now.inode;
}

// Each stamp is a file's size, modification and change times and inode and device: what any
// write, rename or replacement changes.
struct Stamps {
    std::string vdir;                           // the vdir directory itself
    std::map<std::string, std::string> months;  // month file name -> its stamp
    bool operator==(const Stamps&) const = default;
};

// The dates the series of the vdir were expanded over, both included.
struct Window {
    Date from;
    Date to;
    auto operator<=>(const Window&) const = default;
};

struct SyncState {
    // When today's window is another, the run looks again at the files with series for the
    // occurrences that came into them. Nothing when not known.
    std::optional<Window> window;
    // Absent when a stamp was too fresh to be trusted (a write in the same tick of the file
    // system's clock would leave it the same): the next run then compares everything.
    std::optional<Stamps> stamps;
    std::vector<Link> links;
    // File name -> its signature, for every vdir file seen at the last run.
    std::unordered_map<std::string, Signature> files;
    // File name -> its event's UID, for the files not named after it (the UID and .ics).
    std::unordered_map<std::string, std::string> otherUids;
    // The files that hold a recurring series, read again when the window moves.
    std::set<std::string> seriesFiles;
    // Occurrences of a series that were erased in the calendar: not pushed, never put back.
    std::set<std::pair<std::string, std::string>> erasedOccurrences;
    bool operator==(const SyncState&) const = default;
};

// A state file's text as the pieces it is written in, one after another: the lines made anew,
// and the sections of the text it was spliced from copied as they were (views into that text,
// which has to outlive these).
class StatePieces {
public:
    StatePieces() = default;
    StatePieces(StatePieces&&) = default;
    StatePieces& operator=(StatePieces&&) = default;
    // A copy's views would be into the other's text.
    StatePieces(const StatePieces&) = delete;
    StatePieces& operator=(const StatePieces&) = delete;

    void add(std::string text);
    void addCopied(std::string_view text) { pieces_.push_back(text); }
    const std::vector<std::string_view>& pieces() const { return pieces_; }
    std::string joined() const;
    bool operator==(std::string_view text) const;

private:
    std::deque<std::string> made_;  // a deque keeps each one where it is as more come
    std::vector<std::string_view> pieces_;
};

StatePieces syncStatePieces(const SyncState& state);
// The UID of the event a vdir file the state knows holds: the one kept for it, else its name
// without .ics.
inline std::string uidOfFile(const SyncState& state, const std::string& name) {
    auto uid = state.otherUids.find(name);
    if (uid != state.otherUids.end()) return uid->second;
    return name.ends_with(".ics") ? name.substr(0, name.size() - 4) : name;
}

std::string formatSyncState(const SyncState& state);
// Nothing when the text is not a state this program wrote, whole.
std::optional<SyncState> parseSyncState(std::string_view text);

// A state file cut into its sections without reading their lines, for a run that changed only
// some months: it reads and writes only theirs, and copies the others as they were.
struct StateSections {
    std::optional<Window> window;
    std::optional<Stamps> stamps;
    // The lines of all but the links: the files no link names, the erased occurrences.
    std::string_view rest;
    std::size_t restLines = 0;
    // The rest's checksum as its first line gives it, and the window's line, which it covers.
    std::string_view restChecksum;
    std::string_view windowLine;
    // Each month's section, its first line with it.
    std::map<Month, std::string_view> months;
    std::size_t files = 0;  // vdir files the whole state knows
    std::size_t links = 0;  // links in all the months
    // Written with the checksums of today: its sections may be copied as they are.
    bool checksummed = false;
};

// Nothing when the text is not a state this program wrote, whole; the lines of the sections are
// not looked at, nor their checksums (parseSections checks those of the sections it reads).
std::optional<StateSections> splitSyncState(std::string_view text);

// Whether the text is a state in today's format (a state of before is read, and written anew).
bool isCurrentState(std::string_view text);

// Whether the rest and every section are as their checksums say, for a look at the sections'
// lines that does not parse them (a state of before, without checksums, is taken as it is).
bool checksumsHold(const StateSections& sections);

// The state as far as the rest and the chosen months give it: their links, the files the rest and
// those links name, the erased occurrences. Nothing when one of those sections is damaged: it
// does not read, or its checksum is not its text's. The other sections are not looked at; each
// is checked when a run reads it, and a run over everything reads them all.
std::optional<SyncState> parseSections(const StateSections& sections, const std::set<Month>& chosen);

// The state file `sections` becomes when the rest and the chosen months are replaced by `state`:
// what `parsed` (parseSections of the same months) became, its links all in the chosen months.
// The other months' sections are copied as they were, with their checksums: one damaged since it
// was written stays so, to be found by the next run that reads it.
StatePieces spliceSyncState(const StateSections& sections, const SyncState& parsed, const SyncState& state,
                            const std::set<Month>& chosen);

// A vdir file a state's text names, as the text writes it (not unescaped): a link's file (empty
// when it is the link's UID and .ics), UID and file signature (empty for a file never seen
// whole), or a file line's name and signature (and no UID). The signature is its text, for
// signatureOf to read when it is wanted.
struct NamedFile {
    std::string_view file;
    std::string_view uid;
    std::string_view signature;
};

// Each vdir file named in a state's text, straight from the text, for a quick look that needs
// neither the whole state nor exact names.
void forEachNamedFile(std::string_view text, const std::function<void(const NamedFile&)>& visit);

// What the first lines of a state say: its window and its stamps.
struct StateHead {
    std::optional<Window> window;
    Stamps stamps;
    bool operator==(const StateHead&) const = default;
};

// The head from the first part of a state file's text, without reading the rest: nothing when
// it does not begin as a state this program wrote, holds no stamps, or ends before the line that
// follows them (more of the file is needed).
std::optional<StateHead> parseHead(std::string_view text);

}  // namespace varnolik::sync
