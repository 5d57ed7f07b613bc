// One calendar per data directory: a second copy would load the same files, and whichever
// quit last would silently write over the other's work. The first copy holds an exclusive
// flock on ".varnolik.lock" for its whole run; the kernel drops it when the process ends,
// however it ends, so a crash never leaves a stale lock behind.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "files/data_directory.h"

namespace varnolik {

inline constexpr const char* LOCK_FILE = ".varnolik.lock";

class InstanceLock {
public:
    enum class Outcome {
        Held,           // this process is the one copy running here
        HeldElsewhere,  // another process holds the lock
        Unavailable,    // no lock file could be opened (an unwritable directory): run unguarded
    };

    // Tries once, without waiting. On Held the lock file holds this process's id.
    static InstanceLock take(const DataDirectory& dir);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    // On HeldElsewhere: the holder's process id, when the lock file names one.
    std::optional<pid_t> holder() const { return holder_; }
    // The line for standard error on HeldElsewhere, without the program's name or a line end.
    std::string refusal() const;

private:
    InstanceLock() = default;
    Outcome outcome_ = Outcome::Unavailable;
    int fd_ = -1;
    std::optional<pid_t> holder_;
};

}  // namespace varnolik
