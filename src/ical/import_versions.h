// The latest version the files give each UID, of all its events and of its masters alone. An
// import of a large file meets as many UIDs as events, so each is held by a 128-bit hash of it
// (that two of a million UIDs share one is less likely than 1 in 10^26) in 40 bytes,
// whatever the UID's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ical/import_events.h"

namespace varnolik::ical {

class VersionTable {
public:
    void note(std::string_view uid, const EventVersion& version, bool master);
    // What the files give `uid`: of all its events, and of its masters (none when it has only
    // overrides).
    std::optional<EventVersion> latest(std::string_view uid) const;
    std::optional<EventVersion> latestMaster(std::string_view uid) const;
    std::size_t size() const { return entries_.size(); }

private:
    // A DTSTAMP as YYYYMMDDTHHMMSS is kept as its 14 digits plus one (0 when there is none), so
    // that the order of the numbers is that of the texts; any other text is kept whole aside.
    struct Stamp {
        std::uint64_t value = 0;
    };
    struct Entry {
        std::uint64_t hash[2];
        std::int32_t sequence;
        std::int32_t masterSequence;  // -1: no master
        Stamp stamp;
        Stamp masterStamp;
    };

    Stamp stampOf(const std::string& text);
    std::string textOf(Stamp stamp) const;
    bool earlier(std::int32_t sequence, Stamp stamp, const EventVersion& than) const;
    EventVersion versionOf(std::int32_t sequence, Stamp stamp) const;
    const Entry* find(std::string_view uid) const;
    Entry* find(std::string_view uid);
    void grow();

    std::deque<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // open addressing: an entry's index plus one, 0 free
    std::vector<std::string> oddStamps_;
};

}  // namespace varnolik::ical
