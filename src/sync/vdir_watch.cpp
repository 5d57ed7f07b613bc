// Only changes of names are listened for: a file rewritten in place leaves the directory as it
// was, and its signature, not the directory, tells of it. Hidden names and names of other kinds
// are never files of the vdir (a writer's temporary file among them), so they do not count.
#include "sync/vdir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "sync/stamps.h"

namespace varnolik::sync {

namespace {

constexpr std::uint32_t NAME_EVENTS =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Whatever of these comes, the watch no longer knows what the directory holds.
constexpr std::uint32_t LOST = IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

VdirWatch::VdirWatch(const std::filesystem::path& vdir) {
    if (!isLocalFileSystem(vdir)) return;
    fd_ = OwnedFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd_ && (watch_ = ::inotify_add_watch(fd_.get(), vdir.c_str(), NAME_EVENTS)) < 0) fd_.reset();
}

std::optional<std::set<std::string>> VdirWatch::namesChanged() {
    if (!fd_ || watch_ < 0) return std::nullopt;
    std::optional<std::set<std::string>> names = takeEvents();
    // Taken away now, the watch is gone by the time the descriptor is closed, at the end of the
    // run; a descriptor closed with its watch still on waits for the kernel to let go of it.
    ::inotify_rm_watch(fd_.get(), watch_);
    watch_ = -1;
    return names;
}

std::optional<std::set<std::string>> VdirWatch::takeEvents() {
    std::set<std::string> names;
    alignas(struct inotify_event) char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return names;
        if (got <= 0) return std::nullopt;
        for (ssize_t at = 0; at < got;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            if (event.mask & LOST) return std::nullopt;
            std::string_view name(buffer + at + sizeof event,
                                  ::strnlen(buffer + at + sizeof event, event.len));
            if (!name.starts_with(".") && name.ends_with(".ics")) names.emplace(name);
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

}  // namespace varnolik::sync
