// The inotify watch over the shown month's file and the note pad. Only the end of a write is
// listened for (a close after writing, a rename or a new name), never each write() of it, so a
// writer working in place wakes the program once, when the file is whole.
#include "files/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "files/data_directory.h"

namespace varnolik {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t DIRECTORY_EVENTS =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE | IN_ONLYDIR;
// Names in the directory that now lead to another file, or to none.
constexpr std::uint32_t NAME_MOVES = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
constexpr std::uint32_t FILE_EVENTS = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// The watched file itself is gone from where it was, or its watch was taken away.
constexpr std::uint32_t FILE_GONE = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

}  // namespace

void FileWatch::add(const fs::path& path, std::uint32_t mask, const std::string& name,
                    std::vector<Watched>& into) {
    int wd = ::inotify_add_watch(fd_.get(), path.c_str(), mask);
    if (wd < 0) return;
    // Two names in one directory, or a link's target in the data directory itself: one watch.
    auto same = std::find_if(into.begin(), into.end(), [wd](const Watched& w) { return w.descriptor == wd; });
    if (same == into.end()) {
        into.push_back(Watched{wd, path, {}});
        same = into.end() - 1;
    }
    if (!name.empty()) same->names.push_back(name);
}

void FileWatch::watch(const fs::path& dir, std::vector<std::string> names) {
    if (!fd_) {
        fd_ = OwnedFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!fd_) return;
    }
    dir_ = dir;
    names_ = std::move(names);
    std::vector<Watched> now;
    add(dir_, DIRECTORY_EVENTS, {}, now);
    for (const std::string& name : names_) {
        if (!now.empty()) now.front().names.push_back(name);
        std::string found = findFileNoCase(DataDirectory{dir_}, name).value_or(name);
        std::error_code error;
        fs::path target = fs::canonical(dir_ / found, error);
        if (error) continue;
        add(target, FILE_EVENTS, {}, now);
        // A link's target elsewhere: its directory tells when it is replaced there.
        add(target.parent_path(), DIRECTORY_EVENTS, target.filename().string(), now);
    }
    for (const Watched& old : watched_) {
        bool kept = std::any_of(now.begin(), now.end(),
                                [&old](const Watched& w) { return w.descriptor == old.descriptor; });
        if (!kept) ::inotify_rm_watch(fd_.get(), old.descriptor);
    }
    watched_ = std::move(now);
}

const FileWatch::Watched* FileWatch::find(int descriptor) const {
    for (const Watched& w : watched_) {
        if (w.descriptor == descriptor) return &w;
    }
    return nullptr;
}

bool FileWatch::takeEvents() {
    if (!fd_) return false;
    bool changed = false;
    for (;;) {
        alignas(inotify_event) std::array<char, 8192> buffer;
        bool moved = false;
        bool any = false;
        for (;;) {
            ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            any = true;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    changed = moved = true;
                    continue;
                }
                // Events of a watch given up since (the month before, say) say nothing now.
                const Watched* watched = find(event->wd);
                if (watched == nullptr) continue;
                if (watched->names.empty()) {
                    // The file itself. Its watch taken away is a file gone or replaced.
                    changed = true;
                    if (event->mask & FILE_GONE) moved = true;
                    continue;
                }
                if (event->mask & IN_IGNORED) {
                    // The directory itself went.
                    changed = moved = true;
                    continue;
                }
                std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
                bool matters = std::any_of(watched->names.begin(), watched->names.end(),
                                           [name](const std::string& n) { return sameNameNoCase(n, name); });
                if (!matters) continue;
                changed = true;
                if (event->mask & NAME_MOVES) moved = true;
            }
        }
        if (!any) break;
        // Watched anew, then read again: what the old watches still said is spent that way, and
        // a change made meanwhile is counted.
        if (moved) watch(dir_, names_);
    }
    return changed;
}

std::vector<fs::path> FileWatch::watchedPaths() const {
    std::vector<fs::path> paths;
    for (const Watched& w : watched_) paths.push_back(w.path);
    return paths;
}

}  // namespace varnolik
