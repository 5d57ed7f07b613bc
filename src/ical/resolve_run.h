// The resolve command's work: the two versions of one event that vdirsyncer found changed on
// both sides, read whole, settled into one event (ical/vdir_conflict.h) and written into both
// files, so that vdirsyncer takes it for both sides. Either both files get the one event, or
// nothing is written.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace varnolik::ical {

enum class ResolveStatus {
    Done,    // both files hold the one event, or were the same already
    Failed,  // a file could not be read, held no single event, or could not be written: said why
};

// `ours` is the vdir's version, `theirs` the server's. What was done, or why not, goes to `err`.
ResolveStatus runResolve(const std::filesystem::path& ours, const std::filesystem::path& theirs,
                         std::ostream& err);

}  // namespace varnolik::ical
