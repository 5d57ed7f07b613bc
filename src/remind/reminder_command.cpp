// posix_spawnp with the signals a watching reminder blocks unblocked again and set back to
// their defaults in the child, and a wait on a pidfd that a deadline or a stop request ends.
#include "remind/reminder_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/file_io.h"

// Starts one command, waits for it and says how it ended. The wait in runReminderCommand has three
// ways out: the child ends by itself, the time limit passes, or stopFd becomes readable. In the
// last two endGroup kills the child and waitFor collects it, so no way out of the wait leaves a
// zombie.
extern char** environ;

namespace varnolik::remind {

namespace {

// Counts from a point that setting the clock does not move, so a clock change neither shortens nor
// stretches the limit.
std::int64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The child leads its own group, so its pid with a minus sign reaches what it started as well,
// unless that moved to another group.
void endGroup(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
}

int waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string describeStatus(const std::string& name, int status) {
    if (WIFEXITED(status)) return name + " failed with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        // sigabbrev_np gives "KILL" for SIGKILL and null for a number it does not know.
        const char* abbreviation = sigabbrev_np(WTERMSIG(status));
        return name + " was ended by " +
               (abbreviation ? "SIG" + std::string(abbreviation)
                             : "signal " + std::to_string(WTERMSIG(status)));
    }
    return name + " failed";
}

}  // namespace

CommandOutcome runReminderCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                  int stopFd) {
    CommandOutcome outcome;
    // argv must hold at least the program's name.
    const std::string& name = argv.front();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, and blocked ones blocked, so both are reset for
    // the command.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t child = 0;
    int spawned = posix_spawnp(&child, name.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number as its result, so errno is not consulted.
    if (spawned != 0) {
        outcome.problem = "cannot start " + name + ": " + errorText(spawned);
        return outcome;
    }

    // Without pidfds (an old kernel) the wait looks at the child every 50 ms instead.
    int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    std::int64_t deadline = monotonicMilliseconds() + limit.count();
    for (;;) {
        int status = 0;
        // Looked at before the deadline, so a command that ended in time counts even if the wait
        // woke late.
        if (::waitpid(child, &status, WNOHANG) == child) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                outcome.ok = true;
            } else {
                outcome.problem = describeStatus(name, status);
            }
            break;
        }
        std::int64_t left = deadline - monotonicMilliseconds();
        if (left <= 0) {
            endGroup(child);
            waitFor(child);
            outcome.problem =
                name + " ran longer than " + std::to_string(limit.count() / 1000) + " seconds and was ended";
            break;
        }
        // poll skips an entry with descriptor -1 and leaves its revents 0, so without a stopFd
        // nothing here stops the command.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        int count = pidFd >= 0 ? 2 : 1;
        int wait = static_cast<int>(pidFd >= 0 ? left : std::min<std::int64_t>(left, 50));
        // stopFd is only looked at, not read, so the caller still finds it readable. When the
        // pidfd wakes the wait, the next pass collects the child.
        if (::poll(fds, count, wait) > 0 && fds[0].revents != 0) {
            endGroup(child);
            waitFor(child);
            outcome.stopped = true;
            outcome.problem = name + " was ended, as the reminder was told to stop";
            break;
        }
    }
    if (pidFd >= 0) ::close(pidFd);
    return outcome;
}

}  // namespace varnolik::remind
