// The run's writes to the vdir, apart from the rest of carrying a plan out: each file checked
// as the run read it just before it is replaced or removed, the copies first. Internal to the
// run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sync/sync_plan.h"
#include "sync/vdir.h"

namespace varnolik::sync {

// A slot's text as its bytes, in UTF-8, and its day and time, for the report's lines.
std::span<const std::uint8_t> bytesOf(const std::string& cp437);
std::string utf8(const std::string& cp437);
std::string when(const SlotRef& at);

// The next state's entry for the file, as the last run's state had it (none where it had none).
template <typename Map>
void asLastRun(Map& next, const Map* last, const std::string& file) {
    auto was = last ? last->find(file) : typename Map::const_iterator{};
    if (last && was != last->end()) {
        next[file] = was->second;
    } else {
        next.erase(file);
    }
}

// What the run's writes to the vdir did.
struct VdirWritten {
    std::size_t made = 0;
    bool left = false;            // a file was left for the next run
    std::set<std::string> names;  // the files written or removed, by their names in the vdir
};

// The plan's writes to the vdir, each written file's signature kept in the next state; a line
// for each file whose second hard link keeps the old event, and for each left because another
// program changed it since the run read it.
void writeVdir(const std::filesystem::path& vdirPath, const Vdir& vdir, const SyncState* last, SyncPlan& plan,
               std::vector<std::string>& lines, VdirWritten& written);

}  // namespace varnolik::sync
