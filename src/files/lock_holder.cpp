// The lock files' one line, and the look in /proc/locks for the holder of a lock on a data
// file itself, which has no room for a line of its own.
#include "files/lock_holder.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/descriptor.h"

namespace varnolik {

namespace {

// The lock files whose lines may name the holder of a data file's lock: the calendar's and the
// companion's, in the directory the waiting program works in.
constexpr const char* LOCK_FILES_NAMING_HOLDERS[] = {".varnolik.lock", ".varnolik.cli.lock"};

std::optional<pid_t> pidOf(std::string_view digits) {
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value == 0 || value > 0x7fffffffL) return std::nullopt;
    return static_cast<pid_t>(value);
}

LockHolder holderNamedIn(const std::filesystem::path& path) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return fd ? readHolder(fd.get()) : LockHolder{};
}

std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::string holderLine(std::string_view program) {
    std::string line = std::to_string(::getpid());
    line += ' ';
    line += program;
    line += '\n';
    return line;
}

LockHolder parseHolderLine(std::string_view text) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    std::string_view line = text.substr(0, end);
    std::size_t blank = line.find(' ');
    LockHolder holder;
    holder.pid = pidOf(line.substr(0, blank));
    if (!holder.pid) return {};
    if (blank != std::string_view::npos) holder.program = std::string(line.substr(blank + 1));
    return holder;
}

LockHolder readHolder(int fd) {
    char text[256];
    ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got <= 0) return {};
    return parseHolderLine(std::string_view(text, static_cast<std::size_t>(got)));
}

std::string describeHolder(const LockHolder& holder) {
    if (!holder.pid) return holder.program.empty() ? "another program" : holder.program;
    std::string process = "process " + std::to_string(*holder.pid);
    return holder.program.empty() ? process : holder.program + " (" + process + ")";
}

LockHolder holderOfFileLock(dev_t device, ino_t inode, const std::filesystem::path& dir) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10971039 0 EOF"; a waiter's line has "->" after the
    // number. Some file systems stat with another device number than the one listed, so the
    // inode alone decides when no line has both.
    std::ifstream locks("/proc/locks");
    char exact[64];
    std::snprintf(exact, sizeof exact, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    std::string inodeTail = ":";
    inodeTail += std::to_string(static_cast<unsigned long long>(inode));
    std::optional<pid_t> onDevice;
    std::optional<pid_t> onInode;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word && w.size() < 6;) w.push_back(word);
        if (w.size() < 6 || w[1] != "FLOCK" || w[3] != "WRITE") continue;
        std::optional<pid_t> pid = pidOf(w[4]);
        if (!pid) continue;
        if (w[5] == exact) onDevice = pid;
        if (w[5].ends_with(inodeTail) && w[5].find(':') != w[5].rfind(':')) onInode = pid;
    }
    LockHolder holder;
    holder.pid = onDevice ? onDevice : onInode;
    if (!holder.pid) return holder;
    for (const char* name : LOCK_FILES_NAMING_HOLDERS) {
        LockHolder named = holderNamedIn(dir / name);
        if (named.pid == holder.pid && !named.program.empty()) return named;
    }
    holder.program = processName(*holder.pid);
    return holder;
}

}  // namespace varnolik
