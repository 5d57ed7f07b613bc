// The user's state directory ($XDG_STATE_HOME/varnolik, else ~/.local/state/varnolik): where the
// journal of a file being written in place is kept until the new contents are on the disk (see
// files/journal.h), and where a month or note pad that could not be saved is kept as a recovery
// file.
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

// The data directory's absolute path: the one it was started with where it was named so, else
// with its links resolved where it exists. What recovery files are named after.
std::filesystem::path absoluteDirectory(const DataDirectory& dir);

// A new file (mode 0600) holding exactly `bytes`, synced; "" or why not. An existing file of
// that name is never replaced.
std::string writeNewStateFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

struct RecoveryFile {
    bool ok = false;
    std::string reason;
    std::filesystem::path path;
};

// The name a recovery file of `name` from this directory is given: the directory's absolute
// path with each "/" written as "%" (and its own "%" and "=" as "%=" and "=="), then "%" and the
// file's name (%home%ann%cal%Sep88apt.dat).
std::string recoveryFileName(const DataDirectory& dir, std::string_view name);

// Writes `bytes` as a new recovery file in the state directory, synced; an earlier one of the
// same name is never replaced (the new one is then called ....2, ....3 and so on). Where the
// state directory cannot take it, it goes to $TMPDIR, else /var/tmp, else /tmp, as
// "varnolik-" and that name; the reason given when none can is the state directory's.
RecoveryFile writeRecoveryFile(const DataDirectory& dir, std::string_view name,
                               std::span<const std::uint8_t> bytes);

}  // namespace varnolik
