// What came, went or was replaced in the vdir since the last run, from one read of its directory
// and the state's text: each name the directory lists is matched with the state's files by its
// inode, which the listing gives without a stat. A file renamed over another (as the vdir's rule
// asks, and vdirsyncer and khal do) has a new inode; a file written in place keeps its own, and
// is not told here from one untouched (its change time is, by a stat).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "calendar/date.h"
#include "sync/sync_state.h"

namespace varnolik::sync {

class KnownFiles;

class VdirChanges {
public:
    // Nothing when the directory cannot be read, or the state names a file in a way this look
    // cannot follow (a file never seen whole, a name given two files): a run over everything can.
    // The state's text is looked at again by monthsLinking: it outlives the changes.
    static std::optional<VdirChanges> since(const std::filesystem::path& vdir, const StateSections& sections);

    VdirChanges(VdirChanges&&) noexcept;
    VdirChanges& operator=(VdirChanges&&) noexcept;
    ~VdirChanges();

    std::set<std::string> added;     // names the state does not know
    std::set<std::string> replaced;  // names the state knows, now of another file
    std::set<std::string> gone;      // names the state knows that the directory no longer lists
    // The months of the state's links to the files replaced or gone.
    std::set<Month> linkedMonths;
    // The .ics entries that are regular files, or symbolic links to them.
    std::size_t files = 0;

    // The months of the state's links to the file of that name and inode, as the state has it.
    std::set<Month> monthsLinking(std::string_view name, std::uint64_t inode) const;

    // Whether a link of the state gives the UID to another file, still there under its name.
    bool linkedElsewhere(std::string_view uid, std::string_view name) const;

private:
    VdirChanges();
    std::unique_ptr<KnownFiles> known_;
};

}  // namespace varnolik::sync
