// Writing and reading a journal's bytes.
#include "files/journal_format.h"

#include <algorithm>
#include <cstring>

namespace varnolik {

namespace {

constexpr std::string_view JOURNAL_MAGIC = "varnolik journal 2\n";
// The status byte comes straight after the magic, at offset 19, where finishJournal later
// overwrites that one byte in place.
static_assert(JOURNAL_MAGIC.size() == JOURNAL_STATUS_AT);

// Lowest byte first whatever the machine, so 258 is stored as 2, 1 and six zeros; numberAt reads
// it back.
void putNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putField(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> field) {
    putNumber(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
}

// Checksums cover everything but the status byte and themselves.
std::uint64_t bodyChecksum(std::span<const std::uint8_t> bytes) {
    // The hash of the magic seeds the hash of what follows the status byte, so marking a journal
    // finished leaves its checksum valid.
    return fnv1a(bytes.subspan(JOURNAL_STATUS_AT + 1), fnv1a(bytes.first(JOURNAL_STATUS_AT)));
}

}  // namespace

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Does no bounds check: the caller makes sure that eight bytes are there from `at` on.
std::uint64_t numberAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

JournalEntry parseJournal(const std::vector<std::uint8_t>& bytes) {
    JournalEntry entry;
    using Shape = JournalEntry::Shape;
    constexpr std::size_t HEADER = JOURNAL_STATUS_AT + 1 + 16;
    if (bytes.size() < HEADER) {
        // What is there of a journal cut off while it was written guarded nothing yet.
        bool start =
            std::equal(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), JOURNAL_STATUS_AT)),
                       JOURNAL_MAGIC.begin());
        // An empty file matches too and counts as cut off, which lets replayOne remove it.
        entry.shape = start ? Shape::CutOff : Shape::Damaged;
        return entry;
    }
    if (std::memcmp(bytes.data(), JOURNAL_MAGIC.data(), JOURNAL_MAGIC.size()) != 0) return entry;
    std::uint64_t total = numberAt(bytes, JOURNAL_STATUS_AT + 1);
    std::uint8_t totalBytes[8];
    for (int i = 0; i < 8; ++i) totalBytes[i] = bytes[JOURNAL_STATUS_AT + 1 + i];
    // The length has its own checksum because the next test relies on it: a corrupted, too large
    // length would otherwise make a damaged journal look cut off, and replayOne would delete it
    // instead of keeping it aside.
    if (fnv1a(totalBytes) != numberAt(bytes, JOURNAL_STATUS_AT + 9)) return entry;
    if (bytes.size() < total) {
        entry.shape = Shape::CutOff;
        return entry;
    }
    // At least 36 + 8 = 44 bytes keeps bodyEnd at or past HEADER, so the unsigned `bodyEnd - at`
    // below cannot wrap.
    if (bytes.size() != total || total < HEADER + 8) return entry;
    std::size_t bodyEnd = bytes.size() - 8;
    if (bodyChecksum(std::span(bytes.data(), bodyEnd)) != numberAt(bytes, bodyEnd)) return entry;
    std::uint8_t status = bytes[JOURNAL_STATUS_AT];
    if (status != JOURNAL_UNDER_WAY && status != JOURNAL_FINISHED) return entry;

    std::size_t at = HEADER;
    auto number = [&](std::uint64_t& out) {
        if (bodyEnd - at < 8) return false;
        out = numberAt(bytes, at);
        at += 8;
        return true;
    };
    auto field = [&](std::vector<std::uint8_t>& out) {
        std::uint64_t length = 0;
        // Compared with what remains rather than by adding to `at`, so a huge length cannot
        // overflow past the test.
        if (!number(length) || length > bodyEnd - at) return false;
        out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        return true;
    };
    std::vector<std::uint8_t> name;
    // Read in the order journalBytes writes, with no bytes left over. The sizes must agree because
    // compare() in journal.cpp walks newBytes up to newLength.
    if (!field(name) || !number(entry.inode) || !field(entry.oldBytes) || !number(entry.newLength) ||
        !number(entry.newChecksum) || !field(entry.newBytes) || at != bodyEnd ||
        entry.newBytes.size() != entry.newLength || fnv1a(entry.newBytes) != entry.newChecksum)
        return entry;
    entry.name.assign(name.begin(), name.end());
    entry.finished = status == JOURNAL_FINISHED;
    // Set only after every check has passed; an earlier return may leave fields partly filled.
    entry.shape = Shape::Whole;
    return entry;
}

std::vector<std::uint8_t> journalBytes(std::string_view name, std::uint64_t inode,
                                       std::span<const std::uint8_t> oldBytes,
                                       std::span<const std::uint8_t> newBytes) {
    std::vector<std::uint8_t> bytes(JOURNAL_MAGIC.begin(), JOURNAL_MAGIC.end());
    bytes.push_back(JOURNAL_UNDER_WAY);
    bytes.resize(bytes.size() + 16);  // the length and its checksum, known at the end
    putField(bytes, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    putNumber(bytes, inode);
    putField(bytes, oldBytes);
    putNumber(bytes, newBytes.size());
    putNumber(bytes, fnv1a(newBytes));
    putField(bytes, newBytes);
    std::vector<std::uint8_t> total;
    // The 8 counts the closing checksum, not yet appended. A 3-byte name, 10 old and 12 new bytes
    // give 36 + 11 + 8 + 18 + 8 + 8 + 20 = 109, so 117 is stored.
    putNumber(total, bytes.size() + 8);
    std::copy(total.begin(), total.end(), bytes.begin() + JOURNAL_STATUS_AT + 1);
    putNumber(total, fnv1a(std::span(total.data(), 8)));
    std::copy(total.begin() + 8, total.end(), bytes.begin() + JOURNAL_STATUS_AT + 9);
    // Comes last, since it covers the length and its checksum just filled in.
    putNumber(bytes, bodyChecksum(bytes));
    return bytes;
}

}  // namespace varnolik
