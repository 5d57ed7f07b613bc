// The stamps of both sides: the vdir directory's and each month file's size, times, inode and
// device. A run compares them with the ones the last run kept to know, from a few stats, what
// may have changed. A stamp taken within one tick of its file system's clock after a write
// could stay the same through a later write, so such stamps are not kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>

#include "calendar/date.h"
#include "files/data_directory.h"
#include "sync/sync_state.h"

namespace varnolik::sync {

struct StampsNow {
    Stamps stamps;
    // Every stamp is older than its file system's tick: a later write cannot leave it the same.
    bool settled = false;
    std::int64_t untilSettledNs = 0;
};

// The stamps of the vdir directory and of every file with a month's name; nothing when one of
// them cannot be looked at.
std::optional<StampsNow> stampsNow(const DataDirectory& dir, const std::filesystem::path& vdir);

// The stamps once settled: on a file system with a fine clock the few milliseconds until the
// newest write is a tick behind are waited out; on another they are given as they are, unsettled.
std::optional<StampsNow> settledStampsNow(const DataDirectory& dir, const std::filesystem::path& vdir);

// The stamp of one file or directory as stampsNow takes it; nothing when it cannot be looked at.
std::optional<std::string> stampNow(const std::filesystem::path& path);

// Whether the path is on a file system of this machine's own (not one over the network or in user
// space), where a change any program makes is seen by a watch set here.
bool isLocalFileSystem(const std::filesystem::path& path);

// The months whose files are not as the stamps of the last run have them; nothing when a name
// stamped is no month's.
std::optional<std::set<Month>> changedMonths(const Stamps& left, const Stamps& now);

}  // namespace varnolik::sync
