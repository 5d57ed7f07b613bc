// Who holds one of our locks, as a refused or waiting program tells the user: the program's
// name ("varnolik", "varnolik-cli import") and its process id. A lock file carries them as one
// line, "1234 varnolik-cli import"; a file left by an older version holds the id alone.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnolik {

inline constexpr std::string_view CALENDAR_PROGRAM = "varnolik";

struct LockHolder {
    std::optional<pid_t> pid;
    std::string program;  // empty when not known
    bool operator==(const LockHolder&) const = default;
};

// The line a holder writes into its lock file: the id, a blank, the program, a line feed.
std::string holderLine(std::string_view program);

// The holder a lock file's text names: decimal digits ended by a blank and the program's name,
// or by the line feed alone; nothing of a text cut short or anything else (a holder caught
// between taking its lock and writing its line).
LockHolder parseHolderLine(std::string_view text);

// The holder named by the lock file open on `fd`, read from its start.
LockHolder readHolder(int fd);

// "varnolik-cli import (process 1234)", "varnolik (process 1234)", "process 1234", or "another
// program" when nothing is known.
std::string describeHolder(const LockHolder& holder);

// The process that holds an flock on the file with this device and inode, as the kernel lists
// the locks it keeps, and its program: where one of the lock files in `dir` names that process,
// the program it gives; else the process's own name.
LockHolder holderOfFileLock(dev_t device, ino_t inode, const std::filesystem::path& dir);

}  // namespace varnolik
