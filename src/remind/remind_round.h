// One look at the data directory: which appointments are due now (starting within the window,
// or started less than a half-hour ago and not yet over), each reminded once, by a line on
// standard output or by the --exec command, and remembered in ".varnolik.remind".
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "files/data_directory.h"
#include "remind/appointment_times.h"
#include "remind/reminded_log.h"

namespace varnolik::remind {

struct RemindSettings {
    std::chrono::seconds within{15 * 60};
    bool dryRun = false;
    std::vector<std::string> exec;  // empty: print a line instead
    std::chrono::milliseconds commandLimit{std::chrono::seconds{30}};
};

struct Reminder {
    Appointment appointment;
    // When, as list writes a start: "10:00", " 8:00", "1988-01-17 10:00", "started  8:00",
    // "All day"; a command run for it is given this without the blank before a short time.
    std::string heading;
    std::string text;  // the slot's text as UTF-8, without an exact time it begins with
};

struct ReminderPlan {
    std::vector<Reminder> due;
    // When the next appointment comes into the window, or the window reaches a month not read.
    std::optional<std::time_t> nextDue;
    std::vector<std::string> unreadable;
};

// What is due at `now`, leaving out what the log says was given; reads only the months from
// the one a half-hour before `now` to the one the window ends in.
ReminderPlan planReminders(const DataDirectory& dir, std::time_t now, std::chrono::seconds within,
                           const RemindedLog& log);

struct RoundOutcome {
    int status = 0;  // 0, or 1 when something failed (reported on `errors`)
    std::optional<std::time_t> nextRound;
    bool stopped = false;  // stopFd was readable while a command ran
};

inline constexpr std::time_t RETRY_AFTER = 60;

// `remembered`, when given, keeps what this process reminded of across rounds, so that a log that
// cannot be saved does not make a watching reminder repeat itself every minute.
RoundOutcome remindOnce(const DataDirectory& dir, const RemindSettings& settings, std::time_t now,
                        std::FILE* out, std::FILE* errors, int stopFd = -1,
                        RemindedLog* remembered = nullptr);

}  // namespace varnolik::remind
