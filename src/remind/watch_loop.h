// remind --watch: a round at start, then one only when a reminder falls due, when a month file
// of the directory changes (inotify), when the clock is set or the machine resumes (a timerfd
// with TFD_TIMER_CANCEL_ON_SET), or when the local time zone file is replaced. In between the
// process sleeps in one poll. SIGTERM and SIGINT end it at once, with status 0.
#pragma once

#include <cstdio>

#include "files/data_directory.h"
#include "remind/remind_round.h"

namespace varnolik::remind {

int watchReminders(const DataDirectory& dir, const RemindSettings& settings, std::FILE* out,
                   std::FILE* errors);

}  // namespace varnolik::remind
