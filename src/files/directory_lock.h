// One calendar per data directory: a second copy would load the same files, and whichever
// quit last would silently write over the other's work. Every copy, and every command of the
// companion program that writes, takes two exclusive flocks for its whole run: one on the
// directory itself, which needs no write permission and so guards a directory nobody may write
// in, and one on ".varnolik.lock", which also carries the holder's process id for the refused
// copy's message. The kernel drops both when the process ends, however it ends, so a crash
// never leaves a stale lock behind. Anything but a plain file of one link under the lock
// file's name (a directory, a symbolic link, a FIFO, a file we may not open, a hard link to
// some other file) stops the start: nothing ever runs unguarded.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "files/data_directory.h"
#include "files/descriptor.h"

namespace varnolik {

inline constexpr const char* LOCK_FILE = ".varnolik.lock";

class InstanceLock {
public:
    enum class Outcome {
        Held,           // this process is the one copy running here
        HeldElsewhere,  // another process holds the directory
        Refused,        // the directory cannot be guarded (see refusal()): do not run
    };

    // Tries once, without waiting. On Held the lock file, when there is one we may write,
    // holds this process's id.
    static InstanceLock take(const DataDirectory& dir);

    InstanceLock(InstanceLock&& other) noexcept = default;
    InstanceLock& operator=(InstanceLock&& other) noexcept = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() = default;

    Outcome outcome() const { return outcome_; }
    // On HeldElsewhere: the holder's process id, when the lock file names one.
    std::optional<pid_t> holder() const { return holder_; }
    // Why the program must not run here, on HeldElsewhere or Refused: one line for standard
    // error, without the program's name or a line end. Empty on Held.
    std::string refusal() const;

private:
    InstanceLock() = default;
    void release() noexcept;

    Outcome outcome_ = Outcome::Refused;
    // Closing the last descriptor of each drops its lock.
    OwnedFd fd_;     // the lock file, when one could be opened
    OwnedFd dirFd_;  // the directory
    std::optional<pid_t> holder_;
    std::string problem_;  // on Refused
};

}  // namespace varnolik
