// The state directory and the recovery files kept in it: a month or note pad that could not be
// saved, each under a name that says which directory it came from, never one over another.
#include "files/state_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/descriptor.h"
#include "files/file_io.h"

namespace varnolik {

namespace fs = std::filesystem;

fs::path absoluteDirectory(const DataDirectory& dir) {
    if (!dir.named.empty()) return dir.named;
    // Never thrown from: this names the recovery file of a directory that may be gone.
    std::error_code error;
    fs::path canonical = fs::canonical(dir.path, error);
    if (!error) return canonical;
    fs::path absolute = fs::absolute(dir.path, error);
    return error ? dir.path.lexically_normal() : absolute.lexically_normal();
}

std::string writeNewStateFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return errorText(errno);
    int error = 0;
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) error = errno;
    if (int closed = fd.close(); error == 0) error = closed;
    if (error == 0) return "";
    ::unlink(path.c_str());
    return errorText(error);
}

namespace {

bool makeDirectories(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        errno = error.value();
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

}  // namespace

StateDirectory stateDirectory(bool create) {
    StateDirectory state;
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        state.path = fs::path(xdg) / "varnolik";
    } else if (home != nullptr && home[0] == '/') {
        state.path = fs::path(home) / ".local" / "state" / "varnolik";
    } else {
        state.reason = "no state directory (neither XDG_STATE_HOME nor HOME is set)";
        return state;
    }
    struct stat info {};
    if (::stat(state.path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            state.reason = state.path.string() + ": " + errorText(ENOTDIR);
            return state;
        }
    } else if (!create) {
        state.reason = state.path.string() + ": " + errorText(errno);
        return state;
    } else if (!makeDirectories(state.path)) {
        state.reason = state.path.string() + ": " + errorText(errno);
        return state;
    }
    state.usable = true;
    return state;
}

std::string recoveryFileName(const DataDirectory& dir, std::string_view name) {
    std::string directory = absoluteDirectory(dir).string();
    // "/" is written "%"; so that no two directories share a name, a "%" of their own is "%=" and
    // a "=" is "==" (a/b is a%b, a%b is a%=b, a/=b is a%==b).
    std::string result;
    for (char c : directory) {
        if (c == '/') {
            result += '%';
        } else if (c == '%') {
            result += "%=";
        } else if (c == '=') {
            result += "==";
        } else {
            result += c;
        }
    }
    if (result.empty() || result.back() != '%') result += '%';
    result += name;
    return result;
}

namespace {

// The recovery file in one directory: "" and the path, or why not.
std::string writeRecoveryIn(const fs::path& directory, std::string base, std::string_view name,
                            std::span<const std::uint8_t> bytes, fs::path& written) {
    // A name is at most 255 bytes; a deep directory keeps the end of its path, which is the part
    // that tells one calendar directory from another.
    if (base.size() > 240) base = base.substr(base.size() - 240);
    for (int copy = 1; copy <= 999; ++copy) {
        fs::path path = directory / (copy == 1 ? base : base + "." + std::to_string(copy));
        std::string failed = writeNewStateFile(path, bytes);
        if (failed == errorText(EEXIST)) continue;
        if (!failed.empty()) return path.string() + ": " + failed;
        if (int error = syncDirectory(directory)) {
            return directory.string() + ": " + errorText(error);
        }
        written = path;
        return "";
    }
    return directory.string() + ": too many recovery files of " + std::string(name);
}

}  // namespace

RecoveryFile writeRecoveryFile(const DataDirectory& dir, std::string_view name,
                               std::span<const std::uint8_t> bytes) {
    RecoveryFile recovery;
    std::string base = recoveryFileName(dir, name);
    StateDirectory state = stateDirectory(true);
    recovery.reason =
        state.usable ? writeRecoveryIn(state.path, base, name, bytes, recovery.path) : state.reason;
    if (recovery.reason.empty()) {
        recovery.ok = true;
        return recovery;
    }
    // A state directory that cannot take it (on a full disk, say) does not lose the work: the
    // temporary directories take it, as a file of the user's own that replaces none.
    std::vector<fs::path> elsewhere;
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/')
        elsewhere.push_back(tmpdir);
    elsewhere.push_back("/var/tmp");
    elsewhere.push_back("/tmp");
    for (const fs::path& directory : elsewhere) {
        if (state.usable && directory == state.path) continue;
        if (writeRecoveryIn(directory, "varnolik-" + base, name, bytes, recovery.path).empty()) {
            recovery.ok = true;
            recovery.reason.clear();
            return recovery;
        }
    }
    return recovery;
}

}  // namespace varnolik
