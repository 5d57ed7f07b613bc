// Running the command of --exec for one reminder: the program and its arguments straight to
// exec, no shell, with the heading and the text as two more arguments; standard input from
// /dev/null, in a process group of its own so that a command that runs too long is ended
// with everything it started.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace varnolik::remind {

inline constexpr std::chrono::seconds COMMAND_TIME_LIMIT{30};

struct CommandOutcome {
    bool ok = false;
    bool stopped = false;  // stopFd became readable first: the command was ended
    std::string problem;   // "cannot start notify-send: No such file or directory", ...
};

// Waits at most `limit`; when `stopFd` (if not -1) becomes readable meanwhile, ends the
// command and gives up at once.
CommandOutcome runReminderCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                  int stopFd = -1);

}  // namespace varnolik::remind
