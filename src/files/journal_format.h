// The bytes of a journal: a magic line, the status byte, the total length and its checksum, then
// the file's name, its inode, its old contents, the length, checksum and bytes of what it was to
// hold, and a checksum over all but the status byte. Reading one back tells a whole journal from
// one cut off while it was written and from a damaged one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnolik {

// The byte after the magic: the write is under way, or it finished and the journal only waits
// to be removed. It is outside the checksum, being written after the rest.
inline constexpr std::size_t JOURNAL_STATUS_AT = 19;  // the length of the magic line
inline constexpr std::uint8_t JOURNAL_UNDER_WAY = 'U';
inline constexpr std::uint8_t JOURNAL_FINISHED = 'F';

// FNV-1a, 64 bits.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash = 14695981039346656037ull);
// A little-endian 64-bit number at `at`.
std::uint64_t numberAt(const std::vector<std::uint8_t>& bytes, std::size_t at);

// A journal read back.
struct JournalEntry {
    enum class Shape { Whole, CutOff, Damaged } shape = Shape::Damaged;
    bool finished = false;
    std::string name;
    std::uint64_t inode = 0;
    std::vector<std::uint8_t> oldBytes;
    std::uint64_t newLength = 0;
    std::uint64_t newChecksum = 0;
    // The new contents themselves, so that the part of them a cut-off write put in the file can
    // be told from anything else byte for byte.
    std::vector<std::uint8_t> newBytes;
};

JournalEntry parseJournal(const std::vector<std::uint8_t>& bytes);

// A new journal's bytes, its status "under way".
std::vector<std::uint8_t> journalBytes(std::string_view name, std::uint64_t inode,
                                       std::span<const std::uint8_t> oldBytes,
                                       std::span<const std::uint8_t> newBytes);

}  // namespace varnolik
