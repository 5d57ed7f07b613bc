// The user's state directory ($XDG_STATE_HOME/varnolik, else ~/.local/state/varnolik): where the
// journal of a file being written in place is kept until the new contents are on the disk, and
// where a month or note pad that could not be saved is kept as a recovery file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "files/data_directory.h"

namespace varnolik {

struct StateDirectory {
    bool usable = false;
    std::filesystem::path path;
    std::string reason;  // why there is none, when it is not usable
};

// The state directory, made (mode 0700) when `create` and it is missing.
StateDirectory stateDirectory(bool create);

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

struct RecoveryFile {
    bool ok = false;
    std::string reason;
    std::filesystem::path path;
};

// The name a recovery file of `name` from this directory is given: the directory's absolute
// path with each "/" written as "%", then "%" and the file's name (%home%ann%cal%Sep88apt.dat).
std::string recoveryFileName(const DataDirectory& dir, std::string_view name);

// Writes `bytes` as a new recovery file in the state directory, synced; an earlier one of the
// same name is never replaced (the new one is then called ....2, ....3 and so on).
RecoveryFile writeRecoveryFile(const DataDirectory& dir, std::string_view name,
                               std::span<const std::uint8_t> bytes);

}  // namespace varnolik
