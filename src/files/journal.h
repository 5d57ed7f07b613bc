// Writing a file in place behind a journal, for where a rename would break what the user set up
// (a hard link, the owner, a directory that takes no new file). The journal holds the file's old
// contents and the new ones with their checksum until the new ones are on the disk, so that a
// write cut off at any moment is undone at the next start, by whatever path or state directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/data_directory.h"

namespace varnolik {

// Before the file `name` in `dir` (`target`, where its links lead) is written over in place with
// `newBytes`: its old contents are written to a journal, synced, so that a kill at any later
// moment can be undone by replayJournals. The journal is the hidden file ".<name>.journal" beside
// the name, where every start in the directory finds it; where the directory takes no new file,
// it is kept in the state directory under the file's inode instead. False (and nothing touched)
// when the journal cannot be made durable.
struct Journal {
    bool ok = false;
    std::string reason;
    std::filesystem::path path;
};
Journal beginJournal(const DataDirectory& dir, std::string_view name, const std::filesystem::path& target,
                     std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes);
// The write it guarded is on the disk: the journal is marked finished (synced), so that no start
// plays it back, and then removed. "" or why it could not be marked: then the save failed.
std::string finishJournal(const Journal& journal);
// The write it guarded was undone: the journal goes.
void dropJournal(const Journal& journal);

// What a start found in the journals: the number of files put back, and a line for each journal
// it had to keep aside (its file changed since, or the journal itself is damaged).
struct JournalReplay {
    int restored = 0;
    std::vector<std::string> keptAside;
};

// At start-up: every journal of this directory's files whose write lock no one holds (none that
// a writer at work beside this start is using) is looked at. One marked finished goes. Otherwise the file is
// compared with it: a file that holds the old or the new contents exactly needs nothing, and the journal
// goes; a half-written one (the start of the new contents, then the rest of the old) is written back as it
// was before; a file that holds anything else changed since, and the journal is kept aside as ".kept". A
// damaged journal is kept aside as ".damaged", and its file reads as one that cannot be read until it is
// removed (see damagedJournal). Journals written before journals carried the new contents (in
// the state directory, named after the directory's path) are played back as they always were.
JournalReplay replayJournals(const DataDirectory& dir);

// The damaged journal of the file `name` in `dir` that a start kept aside, if there is one: the
// file's contents cannot be trusted until it is looked at and removed.
std::optional<std::filesystem::path> damagedJournal(const DataDirectory& dir, std::string_view name);
// Why the file `name` is taken as one that cannot be read because of such a journal ("damaged
// journal .Sep88apt.dat.journal.damaged"), or nothing.
std::optional<std::string> damagedJournalProblem(const DataDirectory& dir, std::string_view name);

// Makes the file at `target` (`name` in `dir`, or the file a link of that name leads to) hold
// `bytes`, written over in place (truncated, written, synced) behind a journal of `oldBytes`,
// what it holds now. A failed write is undone from memory at once; where neither the directory
// nor the state directory can take the journal the write is refused.
WriteResult writeInPlace(const DataDirectory& dir, std::string_view name, const std::filesystem::path& target,
                         std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> bytes);

}  // namespace varnolik
