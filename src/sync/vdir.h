// The vdir side of a sync: a directory of .ics files, one event (or one series) each, as
// vdirsyncer and khal keep it. Its files are read here, bounded, and written here, whole (a
// temporary file renamed over the old one, as the vdir's rule asks); each file is known by its
// signature, its size, modification and change times and inode, so an unchanged file is never read again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ical/import_events.h"
#include "sync/sync_plan.h"

namespace varnolik::sync {

struct Vdir {
    std::vector<VdirFile> files;
    std::map<std::string, ical::EventVersion> versions;  // UID -> the version its file gives
};

// The signature of a regular file, or of the one a symbolic link points at; nothing for anything
// else.
std::optional<Signature> vdirFileSignature(const std::filesystem::path& path);

// Each name the directory lists that is not hidden and ends in .ics, from one read of it, with
// the inode of its file: of a regular file, or of the one a symbolic link points at (which is
// stat'ed for it; no other entry is). 0 for anything else under such a name (a dangling link, a
// directory), which is no vdir file. False when the directory cannot be read.
bool forEachVdirFile(const std::filesystem::path& vdir,
                     const std::function<void(std::string_view name, std::uint64_t inode)>& visit);

// The vdir as the last run left it, for a vdir directory whose stamp is as it was then: no file
// came, went or was replaced, and none is looked at.
Vdir vdirAsLeft(const SyncState& last);

// A vdir file as the last run left it: the state says what it holds, and it is not read.
VdirFile vdirFileAsLeft(const std::string& name, const Signature& signature, const SyncState& last);

// The file of that name read and its events placed, its UIDs' versions added to `into`; throws
// when it cannot be read.
VdirFile readVdirItem(const std::filesystem::path& vdir, const std::string& name, const Signature& signature,
                      const Window& window, Vdir& into);

// The vdir now: the files new or changed since the last run are read and placed, the others
// taken from the state. When the window is another than the last run's, the files with a series
// are read again for the dates that came into it.
Vdir readVdir(const std::filesystem::path& path, const std::optional<SyncState>& last, const Window& window);

// A vdir file's bytes; throws when it cannot be read.
std::string readVdirFile(const std::filesystem::path& path);
// Makes the file hold the text, or leaves it as it was and throws; a symbolic link is followed.
// A file with a second hard link is replaced, not written through: the other name keeps the old
// event, and the line returned says so ("" otherwise).
std::string writeVdirFile(const std::filesystem::path& path, std::string_view text);

// Whether the vdir holds just the .ics files a state's text names, each with the inode of its
// signature: no other program added, removed or replaced one while the run went on. (A name
// with a byte the state writes escaped does not match, and makes the answer no.)
bool vdirHoldsJust(const std::filesystem::path& vdir, std::string_view stateText);

}  // namespace varnolik::sync
