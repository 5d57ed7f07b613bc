// The watching reminder's single wait: a signalfd for SIGTERM and SIGINT, inotify on the data
// directory, on the month files it reads where their links lead (a month file kept elsewhere
// and linked into the directory is written there, where the directory's watch sees nothing)
// and on /etc/localtime (the link and the zone file it names), a CLOCK_REALTIME timerfd set far
// ahead that only a clock change cancels, and a CLOCK_BOOTTIME timerfd for the next reminder (it counts on
// while the machine sleeps, so a due time passed in suspend is caught at resume).
#include "remind/watch_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "appointments/month_file.h"
#include "files/descriptor.h"
#include "files/file_io.h"
#include "files/file_watch.h"
#include "remind/appointment_times.h"

namespace varnolik::remind {

namespace {

constexpr std::uint32_t DIRECTORY_EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                           IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// A moment far enough ahead that only a change of the clock ends the wait for it.
bool armClockChangeTimer(int fd) {
    itimerspec far{};
    far.it_value.tv_sec = std::time(nullptr) + 100L * 365 * 24 * 3600;
    return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

void armDueTimer(int fd, std::optional<std::time_t> due, std::time_t now) {
    itimerspec when{};  // all zero: disarmed
    if (due) when.it_value.tv_sec = *due > now ? *due - now : 0;
    if (due && when.it_value.tv_sec == 0) when.it_value.tv_nsec = 1;
    ::timerfd_settime(fd, 0, &when, nullptr);
}

void drain(int fd) {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// The local zone, when TZ does not name one: /etc/localtime as a link (replaced when the zone
// is changed) and the file it points to (replaced when the zone's rules are updated). Each
// watch goes with the file it watched, so both are set up afresh after any event.
struct ZoneWatches {
    int link = -1;
    int file = -1;
};

constexpr std::uint32_t ZONE_EVENTS = IN_ATTRIB | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

ZoneWatches watchZone(int fd, ZoneWatches old) {
    for (int watch : {old.link, old.file})
        if (watch >= 0) ::inotify_rm_watch(fd, watch);
    if (std::getenv("TZ") != nullptr) return ZoneWatches{};
    return ZoneWatches{::inotify_add_watch(fd, "/etc/localtime", ZONE_EVENTS | IN_DONT_FOLLOW),
                       ::inotify_add_watch(fd, "/etc/localtime", ZONE_EVENTS)};
}

struct Events {
    bool monthChanged = false;
    bool zoneChanged = false;
    bool directoryGone = false;
};

// Reads what inotify has and tells whether any of it matters.
Events readEvents(int fd, int directoryWatch, ZoneWatches zone) {
    Events news;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (char* at = buffer; at < buffer + got;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            std::string_view name = event->len ? std::string_view(event->name) : std::string_view{};
            if (event->mask & IN_Q_OVERFLOW) {
                news.monthChanged = true;  // events were lost: look again
            } else if (event->wd == directoryWatch) {
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) news.directoryGone = true;
                if (monthOfFileName(name)) news.monthChanged = true;
            } else if ((event->wd == zone.link || event->wd == zone.file) && !(event->mask & IN_IGNORED)) {
                news.zoneChanged = true;
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    return news;
}

// The month files a round reads: from the month a half-hour before `now` to the one the window
// ends in.
std::vector<std::string> monthFilesRead(std::time_t now, std::chrono::seconds within) {
    auto monthAt = [](std::time_t moment) {
        std::tm local{};
        ::localtime_r(&moment, &local);
        return Month{local.tm_year + 1900, local.tm_mon + 1};
    };
    Month month = monthAt(now - 30 * 60);
    const Month last = monthAt(now + static_cast<std::time_t>(within.count()));
    std::vector<std::string> names;
    // A window of years still watches a bounded number of names; the directory's own watch sees
    // the rest where they are not links.
    while (month <= last && names.size() < 36) {
        names.push_back(monthFileName(month));
        month = month.month == 12 ? Month{month.year + 1, 1} : Month{month.year, month.month + 1};
    }
    return names;
}

}  // namespace

int watchReminders(const DataDirectory& dir, const RemindSettings& settings, std::FILE* out,
                   std::FILE* errors) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        std::fprintf(errors, "varnolik-cli: cannot watch: %s\n", errorText(errno).c_str());
        return 1;
    }
    OwnedFd signals(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    OwnedFd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    OwnedFd clockChange(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    OwnedFd dueTimer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    if (signals.get() < 0 || notify.get() < 0 || clockChange.get() < 0 || dueTimer.get() < 0 ||
        !armClockChangeTimer(clockChange.get())) {
        std::fprintf(errors, "varnolik-cli: cannot watch: %s\n", errorText(errno).c_str());
        return 1;
    }
    int directoryWatch = ::inotify_add_watch(notify.get(), dir.path.c_str(), DIRECTORY_EVENTS);
    if (directoryWatch < 0) {
        std::fprintf(errors, "varnolik-cli: cannot watch %s: %s\n", dir.path.c_str(),
                     errorText(errno).c_str());
        return 1;
    }
    // A changed time zone moves every local start.
    ZoneWatches zone = watchZone(notify.get(), ZoneWatches{});

    FileWatch monthFiles;
    RemindedLog remembered;
    for (;;) {
        ::tzset();
        std::time_t now = std::time(nullptr);
        monthFiles.watch(dir.path, monthFilesRead(now, settings.within));
        RoundOutcome round = remindOnce(dir, settings, now, out, errors, signals.get(), &remembered);
        std::fflush(errors);
        if (round.stopped) return 0;
        armDueTimer(dueTimer.get(), round.nextRound, now);

        for (bool again = false; !again;) {
            pollfd fds[5] = {{signals.get(), POLLIN, 0},
                             {notify.get(), POLLIN, 0},
                             {clockChange.get(), POLLIN, 0},
                             {dueTimer.get(), POLLIN, 0},
                             {monthFiles.descriptor(), POLLIN, 0}};
            if (::poll(fds, 5, -1) < 0) {
                if (errno == EINTR) continue;
                std::fprintf(errors, "varnolik-cli: cannot watch: %s\n", errorText(errno).c_str());
                return 1;
            }
            if (fds[0].revents) return 0;
            if (fds[1].revents) {
                Events news = readEvents(notify.get(), directoryWatch, zone);
                if (news.directoryGone) {
                    std::fprintf(errors, "varnolik-cli: the data directory %s is gone\n", dir.path.c_str());
                    return 1;
                }
                if (news.zoneChanged) zone = watchZone(notify.get(), zone);
                again = again || news.monthChanged || news.zoneChanged;
            }
            if (fds[2].revents) {
                // ECANCELED: the clock was set. Either way the wait starts afresh.
                drain(clockChange.get());
                armClockChangeTimer(clockChange.get());
                again = true;
            }
            if (fds[3].revents) {
                drain(dueTimer.get());
                again = true;
            }
            if (fds[4].revents && monthFiles.takeEvents()) again = true;
        }
    }
}

}  // namespace varnolik::remind
