// The whole-run locks of a data directory. One calendar per directory: a second copy would load
// the same files, and whichever quit last would silently write over the other's work. A
// calendar takes two exclusive flocks for its whole run: one on the directory itself, which
// needs no write permission and so guards a directory nobody may write in, and one on
// ".varnolik.lock", which also names the holder (its process id and program) for the refused
// copy's message. The companion's import and sync keep their own files (what was imported, the
// state of the last sync) and may run beside the calendar, so they keep one another out with a
// lock of their own, ".varnolik.cli.lock", which the calendar does not take; their writes of
// the calendar's files go under the short write lock of each file (files/write_lock.h). The
// kernel drops every lock when its process ends, however it ends, so a crash never leaves a
// stale lock behind. Anything but a plain file of one link under a lock file's name (a
// directory, a symbolic link, a FIFO, a file we may not open, a hard link to some other file)
// stops the start: nothing ever runs unguarded.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "files/data_directory.h"
#include "files/descriptor.h"
#include "files/lock_holder.h"

namespace varnolik {

inline constexpr const char* LOCK_FILE = ".varnolik.lock";
inline constexpr const char* COMPANION_LOCK_FILE = ".varnolik.cli.lock";

// Which whole-run lock: the calendar's, or the one import and sync share.
enum class RunLock { Calendar, Companion };

class InstanceLock {
public:
    enum class Outcome {
        Held,           // this process is the one copy running here
        HeldElsewhere,  // another process holds the directory
        Refused,        // the directory cannot be guarded (see refusal()): do not run
    };

    // Tries once, without waiting. On Held the lock file, when there is one we may write,
    // holds this process's id and `program` ("varnolik", "varnolik-cli sync").
    static InstanceLock take(const DataDirectory& dir, RunLock kind = RunLock::Calendar,
                             std::string_view program = CALENDAR_PROGRAM);

    InstanceLock(InstanceLock&& other) noexcept = default;
    InstanceLock& operator=(InstanceLock&& other) noexcept = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() = default;

    Outcome outcome() const { return outcome_; }
    // On HeldElsewhere: the holder's process id, when the lock file names one.
    std::optional<pid_t> holder() const { return holder_.pid; }
    // On HeldElsewhere: its program, when the lock file names one.
    const std::string& holderProgram() const { return holder_.program; }
    // Why the program must not run here, on HeldElsewhere or Refused: one line for standard
    // error, without the program's name or a line end. Empty on Held.
    std::string refusal() const;

private:
    InstanceLock() = default;
    void release() noexcept;

    Outcome outcome_ = Outcome::Refused;
    RunLock kind_ = RunLock::Calendar;
    // Closing the last descriptor of each drops its lock.
    OwnedFd fd_;     // the lock file, when one could be opened
    OwnedFd dirFd_;  // the directory
    LockHolder holder_;
    std::string problem_;  // on Refused
};

}  // namespace varnolik
