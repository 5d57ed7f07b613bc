// A watch over the vdir directory while a run writes there: once its writes are done, the names
// that came, went or were renamed in the meantime tell whether another program changed the
// directory too, without listing its files one by one.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "files/descriptor.h"

namespace varnolik::sync {

class VdirWatch {
public:
    // Starts watching the directory; watching() is false where no watch could be set, or where
    // one would not see every change: a file system over the network or in user space, whose
    // other clients' writes raise no event on this machine.
    explicit VdirWatch(const std::filesystem::path& vdir);

    bool watching() const { return static_cast<bool>(fd_); }

    // The names of the vdir's event files (".ics", not hidden) that were made, removed or renamed
    // in or out since the watch began, by whichever program. Nothing when that cannot be known:
    // no watch, events lost to a full queue, the directory itself moved or removed. The watch
    // ends here: it is asked once, when the run's writes are done.
    std::optional<std::set<std::string>> namesChanged();

private:
    std::optional<std::set<std::string>> takeEvents();

    OwnedFd fd_;
    int watch_ = -1;
};

}  // namespace varnolik::sync
