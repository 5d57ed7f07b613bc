// The table of versions: open addressing over a table of indexes, the entries themselves in the
// order first seen.
#include "ical/import_versions.h"

#include <cstring>

namespace varnolik::ical {

namespace {

// Marks a stamp whose lower bits are an index into oddStamps_. Plain stamps reach at most 10^14,
// far below this bit, so the two kinds cannot be confused.
constexpr std::uint64_t ODD = std::uint64_t{1} << 63;

// A 64-bit hash of the bytes (MurmurHash64A); two seeds give the two halves.
std::uint64_t hashOf(std::string_view text, std::uint64_t seed) {
    constexpr std::uint64_t M = 0xc6a4a7935bd1e995ULL;
    constexpr int R = 47;
    std::uint64_t h = seed ^ (text.size() * M);
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t k = 0;
        // Copied rather than read through a cast pointer, as the text need not be aligned for
        // 64-bit reads.
        std::memcpy(&k, text.data() + i, 8);
        k *= M;
        k ^= k >> R;
        k *= M;
        h ^= k;
        h *= M;
    }
    if (i < text.size()) {
        std::uint64_t k = 0;
        // The last one to seven bytes, the first of them lowest: "ab" gives 0x6261.
        for (std::size_t j = text.size(); j > i; --j) k = k << 8 | static_cast<unsigned char>(text[j - 1]);
        h ^= k;
        h *= M;
    }
    h ^= h >> R;
    h *= M;
    h ^= h >> R;
    return h;
}

// The number a DTSTAMP's text is kept as, when it is empty or YYYYMMDDTHHMMSS.
std::optional<std::uint64_t> plainValue(const std::string& text) {
    if (text.empty()) return 0;
    if (text.size() != 15 || text[8] != 'T') return std::nullopt;
    std::uint64_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8) continue;
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    // "20240131T120000" becomes 20240131120001. The one added keeps even an all-zero stamp apart
    // from 0, the empty text.
    return digits + 1;
}

}  // namespace

// Nothing is ever taken out of oddStamps_, so an index handed out here stays valid.
VersionTable::Stamp VersionTable::stampOf(const std::string& text) {
    if (std::optional<std::uint64_t> plain = plainValue(text)) return Stamp{*plain};
    oddStamps_.push_back(text);
    return Stamp{ODD | (oddStamps_.size() - 1)};
}

// The way back from stampOf: takes the one off again and fills in the digits from the right,
// stepping over the T at index 8.
std::string VersionTable::textOf(Stamp stamp) const {
    if (stamp.value == 0) return {};
    if ((stamp.value & ODD) != 0) return oddStamps_[stamp.value & ~ODD];
    std::uint64_t digits = stamp.value - 1;
    std::string text(15, '0');
    for (int i = 14; i >= 0; --i) {
        if (i == 8) {
            text[8] = 'T';
            continue;
        }
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    return text;
}

EventVersion VersionTable::versionOf(std::int32_t sequence, Stamp stamp) const {
    return EventVersion{sequence, textOf(stamp)};
}

// The sequence decides first, the stamp only between equal sequences. Equal versions are not
// earlier, so note keeps the one it has.
bool VersionTable::earlier(std::int32_t sequence, Stamp stamp, const EventVersion& than) const {
    if (sequence != than.sequence) return sequence < than.sequence;
    std::optional<std::uint64_t> other = plainValue(than.stamp);
    // Two plain stamps compare as numbers without building a text; if either is odd, both are
    // compared as texts.
    if (other && (stamp.value & ODD) == 0) return stamp.value < *other;
    return textOf(stamp) < than.stamp;
}

VersionTable::Entry* VersionTable::find(std::string_view uid) {
    return const_cast<Entry*>(static_cast<const VersionTable*>(this)->find(uid));
}

// Entries hold no UID, so both hashes matching is what counts as found. The seeds must be the same
// as in note.
const VersionTable::Entry* VersionTable::find(std::string_view uid) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h0 = hashOf(uid, 0x9e3779b97f4a7c15ULL);
    const std::uint64_t h1 = hashOf(uid, 0x243f6a8885a308d3ULL);
    const std::size_t mask = slots_.size() - 1;
    // Ends only at a match or a free slot, so the table must never be full; note sees to that by
    // growing it in time.
    for (std::size_t at = h0 & mask;; at = (at + 1) & mask) {
        if (slots_[at] == 0) return nullptr;
        const Entry& e = entries_[slots_[at] - 1];
        if (e.hash[0] == h0 && e.hash[1] == h1) return &e;
    }
}

// Sizes start at 1024 and double, staying powers of two, which the masks rely on. The hash kept in
// each entry is enough to place it anew, and the entries themselves do not move.
void VersionTable::grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t at = entries_[i].hash[0] & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = static_cast<std::uint32_t>(i + 1);
    }
    slots_.swap(slots);
}

// Keeps two maxima for each UID, over all its events and over its masters, each raised on its own:
// an override can raise the first and leave the second.
void VersionTable::note(std::string_view uid, const EventVersion& version, bool master) {
    if (Entry* found = find(uid)) {
        if (earlier(found->sequence, found->stamp, version)) {
            found->sequence = version.sequence;
            found->stamp = stampOf(version.stamp);
        }
        if (master &&
            (found->masterSequence < 0 || earlier(found->masterSequence, found->masterStamp, version))) {
            found->masterSequence = version.sequence;
            found->masterStamp = stampOf(version.stamp);
        }
        return;
    }
    // Keeps at least a quarter of the slots free: with 1024 slots, the 769th entry doubles them
    // (769 * 4 = 3076 > 3072). An empty table grows here too. This must come before the search for
    // a slot, as growing moves them all.
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow();
    // Made once and shared by both fields below, so an odd text is stored only once for a new
    // master.
    Stamp stamp = stampOf(version.stamp);
    Entry e{{hashOf(uid, 0x9e3779b97f4a7c15ULL), hashOf(uid, 0x243f6a8885a308d3ULL)},
            version.sequence,
            master ? version.sequence : -1,
            stamp,
            master ? stamp : Stamp{0}};
    entries_.push_back(e);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = e.hash[0] & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    // The entry is already in, so the size is its index plus one, as find expects.
    slots_[at] = static_cast<std::uint32_t>(entries_.size());
}

std::optional<EventVersion> VersionTable::latest(std::string_view uid) const {
    const Entry* e = find(uid);
    if (e == nullptr) return std::nullopt;
    return versionOf(e->sequence, e->stamp);
}

// Nothing both for a UID never noted and for one noted only with overrides.
std::optional<EventVersion> VersionTable::latestMaster(std::string_view uid) const {
    const Entry* e = find(uid);
    if (e == nullptr || e->masterSequence < 0) return std::nullopt;
    return versionOf(e->masterSequence, e->masterStamp);
}

}  // namespace varnolik::ical
