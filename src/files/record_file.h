// The record format both data files are made of: a 16-bit little-endian number, then the text
// bytes of that record, records in ascending number order, no header. The month file has 32
// text bytes and may end early at the number 65535; the note pad has 70 and no end marker.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/data_directory.h"
#include "files/journal.h"
#include "files/store_file.h"
#include "text/text_record.h"

namespace varnolik {

// The file's bytes for every record of records[1..N - 1] that is in use, in number order.
template <std::size_t Width, std::size_t N>
std::vector<std::uint8_t> encodeRecords(const std::array<TextRecord<Width>, N>& records) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t number = 1; number < N; ++number) {
        const TextRecord<Width>& record = records[number];
        if (!record.inUse()) continue;
        bytes.push_back(static_cast<std::uint8_t>(number & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(number >> 8));
        for (std::size_t position = 1; position <= Width; ++position) bytes.push_back(record.text(position));
    }
    return bytes;
}

// A file already read whole, read again a piece at a time as a DataFileReader is.
class BytesReader {
public:
    explicit BytesReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(std::span<std::uint8_t> into) {
        std::size_t take = std::min(into.size(), bytes_.size() - at_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), take, into.begin());
        at_ += take;
        return take;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Reads the file a record at a time, whatever its length, into records[1..N - 1]: each record
// read is in use, with 255 in the text bytes that a file cut short did not supply. The end
// marker, where the format has one, ends it. `placed(number)` is told of every record kept.
// A whole record naming no number 1..N - 1 means the file is not one of ours (a text file
// already names 8224 or more with its first two bytes): the reading stops there and the number
// is given back, so that the file is taken as one that cannot be read. Such a number in a record
// cut short by the end of the file is a stray tail, and is dropped.
template <std::size_t Width, std::size_t N, class Reader, class Placed>
std::optional<std::uint16_t> decodeRecords(Reader& file, std::array<TextRecord<Width>, N>& records,
                                           std::optional<std::uint16_t> endMarker, Placed placed) {
    for (;;) {
        std::array<std::uint8_t, 2> number{};
        if (file.read(number) < 2) return std::nullopt;
        std::uint16_t n = static_cast<std::uint16_t>(number[0] | number[1] << 8);
        if (endMarker && n == *endMarker) return std::nullopt;
        std::array<std::uint8_t, Width> text{};
        std::size_t got = file.read(text);
        if (n < 1 || n >= N) {
            if (got == Width) return n;
            continue;
        }
        TextRecord<Width>& record = records[n];
        record.flag() = SLOT_IN_USE;
        for (std::size_t position = 1; position <= Width; ++position)
            record.text(position) = position <= got ? text[position - 1] : 255;
        record.terminator() = RECORD_TERMINATOR;
        placed(n);
    }
}

// Loads a store's file, `name` looked up without regard to case, into its records, which the
// caller has cleared. A missing file leaves them so; a file that is there but cannot be read,
// whose journal is damaged, or that is not one of ours (`notOurs` says why) marks the store
// unreadable and gives false, and the caller clears what a part-way read put in. The file's
// bytes are kept as they were read, so that a save can tell a change another program made since.
template <std::size_t Width, std::size_t N, class Placed>
bool loadRecordFile(StoreFile& store, const DataDirectory& dir, std::string_view name,
                    std::array<TextRecord<Width>, N>& records, std::optional<std::uint16_t> endMarker,
                    std::string_view notOurs, Placed placed) {
    forgetStoreFile(store);
    std::optional<std::string> found = findFileNoCase(dir, name);
    if (!found) return true;
    store.loadedFileName = *found;
    if (std::optional<std::string> problem = damagedJournalProblem(dir, *found)) {
        markStoreFileUnreadable(store, *found, *problem);
        return false;
    }
    FileContents file = readWholeFile(dir, *found);
    if (file.missing) return true;
    std::optional<std::uint16_t> foreign;
    if (file.readable) {
        BytesReader reader(file.bytes);
        foreign = decodeRecords(reader, records, endMarker, placed);
    }
    if (foreign || !file.readable) {
        // Read or not at all: nothing of a file that stopped being readable part-way is shown
        // as if it were all.
        markStoreFileUnreadable(store, *found, foreign ? notOurs : std::string_view(file.reason));
        return false;
    }
    store.savedImage = encodeRecords(records);
    store.fileRead = true;
    store.fileImage = std::move(file.bytes);
    return true;
}

// What another program wrote to the store's file `name` since the store read or wrote it, as
// records: `base` gets the store as it was read (its savedImage), `theirs` the file as it is now,
// both cleared first. Nothing when there is nothing to take (see otherProgramsWrite) or when the
// file now is not one of ours; a file cut short is taken as decodeRecords reads it.
template <std::size_t Width, std::size_t N>
std::optional<OtherWrite> readOtherWrite(const StoreFile& store, const DataDirectory& dir,
                                         std::string_view name, std::array<TextRecord<Width>, N>& base,
                                         std::array<TextRecord<Width>, N>& theirs,
                                         std::optional<std::uint16_t> endMarker) {
    std::optional<OtherWrite> write = otherProgramsWrite(store, dir, name);
    if (!write) return std::nullopt;
    for (std::size_t n = 1; n < N; ++n) {
        base[n].blank();
        theirs[n].blank();
    }
    BytesReader kept(store.savedImage);
    decodeRecords(kept, base, std::nullopt, [](int) {});
    BytesReader now(write->bytes);
    if (decodeRecords(now, theirs, endMarker, [](int) {})) return std::nullopt;
    return write;
}

}  // namespace varnolik
