// Writing a file in place behind a journal, for where a rename would break what the user set up
// (a hard link, the owner, a directory that takes no new file). The journal holds the file's old
// contents in the state directory until the new ones are on the disk, so that a write cut off
// at any moment is undone at the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "files/data_directory.h"

namespace varnolik {

// Before `target` (an absolute path) is written over in place: its old contents are written to a
// journal named after the data directory and `name`, and synced with the state directory, so
// that a kill at any later moment can be undone by replayJournals. False (and nothing touched)
// when the journal cannot be made durable.
struct Journal {
    bool ok = false;
    std::string reason;
    std::filesystem::path path;
};
Journal beginJournal(const DataDirectory& dir, std::string_view name, const std::filesystem::path& target,
                     std::span<const std::uint8_t> oldBytes);
// The write it guarded is on the disk (or was undone): the journal goes.
void endJournal(const Journal& journal);

// At start-up, with the directory lock held: every journal this data directory left behind is
// played back (its file written back whole as it was before the write that was cut off) and
// removed; a journal that was itself cut off guarded nothing yet and is removed. Journals of
// other directories are left alone. Gives the number of files put back.
int replayJournals(const DataDirectory& dir);

// Makes the file at `target` (`name` in `dir`, or the file a link of that name leads to) hold
// `bytes`, written over in place (truncated, written, synced) behind a journal of `oldBytes`,
// what it holds now. A failed write is undone from memory at once; without a state directory
// for the journal the write is refused.
WriteResult writeInPlace(const DataDirectory& dir, std::string_view name, const std::filesystem::path& target,
                         std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> bytes);

}  // namespace varnolik
