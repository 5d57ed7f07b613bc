// A stamp is "<size>-<mtime>-<ctime>-<inode>-<device>", each time as seconds.nanoseconds: the
// state keeps it as text and only ever compares it whole.
#include "sync/stamps.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <system_error>

#include "appointments/month_file.h"

namespace varnolik::sync {

namespace {

namespace fs = std::filesystem;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string timeText(const struct timespec& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// Size, modification and change times, inode and device of what the path names (a symbolic
// link followed): any write, rename or replacement changes one of them. `newest` takes the
// later of its two times; `wholeSeconds` is set when both are whole seconds, as on a file system
// that keeps no finer times (ext4 with small inodes, ext2, ext3).
std::optional<std::string> stampOf(const fs::path& path, std::int64_t& newest, bool& wholeSeconds) {
    struct stat about;
    if (::stat(path.c_str(), &about) != 0) return std::nullopt;
    newest = std::max({newest, nanoseconds(about.st_mtim), nanoseconds(about.st_ctim)});
    if (about.st_mtim.tv_nsec == 0 && about.st_ctim.tv_nsec == 0) wholeSeconds = true;
    return std::to_string(about.st_size) + "-" + timeText(about.st_mtim) + "-" + timeText(about.st_ctim) +
           "-" + std::to_string(about.st_ino) + "-" + std::to_string(about.st_dev);
}

// How long after a file's time a later write may still leave the same time: on the local file
// systems that keep nanoseconds, a few ticks of the clock the kernel stamps files with; two
// seconds elsewhere (FAT counts in steps of two, a network file system as its server does).
constexpr std::int64_t COARSE_NS = 2'000'000'000;

bool isLocal(const fs::path& path) {
    struct statfs about {};
    if (::statfs(path.c_str(), &about) != 0) return false;
    switch (static_cast<std::uint64_t>(about.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x01021994:  // tmpfs
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlayfs
        case 0x2FC12FC1:  // zfs
            return true;
        default:
            return false;
    }
}

std::int64_t stampTickNs(const fs::path& path) {
    if (!isLocal(path)) return COARSE_NS;
    struct timespec tick {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return COARSE_NS;
    return std::max<std::int64_t>(4 * nanoseconds(tick), 20'000'000);
}

}  // namespace

std::optional<StampsNow> stampsNow(const DataDirectory& dir, const fs::path& vdir) {
    StampsNow now;
    std::int64_t newest = LLONG_MIN;
    bool wholeSeconds = false;
    std::optional<std::string> vdirStamp = stampOf(vdir, newest, wholeSeconds);
    if (!vdirStamp) return std::nullopt;
    now.stamps.vdir = *vdirStamp;
    std::error_code error;
    for (fs::directory_iterator it(dir.path, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!isMonthFileName(name)) continue;
        std::optional<std::string> stamp = stampOf(it->path(), newest, wholeSeconds);
        if (!stamp) return std::nullopt;
        now.stamps.months[name] = *stamp;
    }
    if (error) return std::nullopt;
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    std::int64_t tick = wholeSeconds ? COARSE_NS : std::max(stampTickNs(dir.path), stampTickNs(vdir));
    now.untilSettledNs = std::max<std::int64_t>(0, newest + tick - nanoseconds(clock));
    now.settled = now.untilSettledNs == 0;
    return now;
}

std::optional<StampsNow> settledStampsNow(const DataDirectory& dir, const fs::path& vdir) {
    constexpr std::int64_t LONGEST_WAIT_NS = 100'000'000;
    std::optional<StampsNow> now = stampsNow(dir, vdir);
    for (int attempt = 0; attempt < 3 && now && !now->settled && now->untilSettledNs <= LONGEST_WAIT_NS;
         ++attempt) {
        struct timespec pause {
            0, static_cast<long>(now->untilSettledNs)
        };
        ::nanosleep(&pause, nullptr);
        now = stampsNow(dir, vdir);
    }
    return now;
}

std::optional<std::string> stampNow(const fs::path& path) {
    std::int64_t newest = LLONG_MIN;
    bool wholeSeconds = false;
    return stampOf(path, newest, wholeSeconds);
}

bool isLocalFileSystem(const fs::path& path) { return isLocal(path); }

std::optional<std::set<Month>> changedMonths(const Stamps& left, const Stamps& now) {
    std::set<Month> months;
    auto add = [&](const std::string& name) {
        std::optional<Month> month = monthOfFileName(name);
        if (month) months.insert(*month);
        return month.has_value();
    };
    for (const auto& [name, stamp] : now.months) {
        auto was = left.months.find(name);
        if ((was == left.months.end() || was->second != stamp) && !add(name)) return std::nullopt;
    }
    for (const auto& [name, stamp] : left.months) {
        if (!now.months.count(name) && !add(name)) return std::nullopt;
    }
    return months;
}

}  // namespace varnolik::sync
