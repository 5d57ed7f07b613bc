// The occurrences an import has read, kept out of memory until their month is placed: each one
// encoded as it is read into a buffer, and a full buffer sorted by month (in the order read
// within a month) and written as one run to an unnamed file of the temporary directory. The
// runs are read back together a month at a time, so that no more than a buffer and one month's
// occurrences are held, however large the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "files/descriptor.h"
#include "ical/import_events.h"

namespace varnolik::ical {

// A record's fields: numbers as they are in memory, texts as their length and bytes.
void putNumber(std::vector<char>& out, std::int32_t n);
void putText(std::vector<char>& out, std::string_view text);

class Decoder {
public:
    Decoder(const char* at, std::size_t length) : at_(at), end_(at + length) {}
    std::int32_t number();
    std::string text();
    // Every field read, and nothing left over.
    bool whole() const { return !bad_ && at_ == end_; }

private:
    std::int32_t bad();

    const char* at_;
    const char* end_;
    bool bad_ = false;
};

// Records of a temporary file read back in order, a block at a time: each its length and its
// bytes, from `offset` for `length` bytes.
class RecordReader {
public:
    RecordReader(int fd, std::uint64_t offset, std::uint64_t length)
        : fd_(fd), at_(offset), end_(offset + length) {}
    // The same records from memory; `bytes` stays as it is while they are read.
    explicit RecordReader(const std::vector<char>& bytes) : memory_(&bytes), at_(0), end_(bytes.size()) {}
    // The next record's bytes; false at the end, or when it cannot be read (failed()).
    bool next(std::vector<char>& record);
    bool failed() const { return failed_; }

private:
    bool take(char* into, std::size_t size);
    bool fill();

    static constexpr std::uint64_t BLOCK = 1 << 16;
    int fd_ = -1;
    const std::vector<char>* memory_ = nullptr;
    std::uint64_t at_;
    std::uint64_t end_;
    std::vector<char> block_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// Records kept in the order given: in memory up to a megabyte, after that in an unnamed
// temporary file, written a megabyte at a time.
class RecordLog {
public:
    // False once the file could not be made or written; failure() says why.
    bool append(const std::vector<char>& record);
    std::size_t size() const { return count_; }
    const std::string& failure() const { return failure_; }
    // From the first record; what is appended after it is not read.
    RecordReader reader();

private:
    bool flush();

    std::vector<char> pending_;
    OwnedFd file_;
    std::uint64_t size_ = 0;
    std::size_t count_ = 0;
    std::string failure_;
};

class OccurrenceSpool {
public:
    // A buffer of this many bytes is written out as a run once it is full.
    explicit OccurrenceSpool(std::size_t bufferBytes = std::size_t{4} << 20) : bufferBytes_(bufferBytes) {}
    OccurrenceSpool(const OccurrenceSpool&) = delete;
    OccurrenceSpool& operator=(const OccurrenceSpool&) = delete;

    void add(const Occurrence& o);
    std::size_t size() const { return count_; }

    // Each month that has occurrences, in date order, with them in the order they were added;
    // `each` returns false to stop. False (and failure() says why) when the temporary file
    // could not be written or read back.
    bool forEachMonth(const std::function<bool(Month, std::vector<Occurrence>&)>& each);
    const std::string& failure() const { return failure_; }

private:
    struct Entry {
        Month month;
        std::uint32_t offset;  // in the buffer
        std::uint32_t length;
    };
    struct Run {
        std::uint64_t offset;  // in the temporary file
        std::uint64_t length;
    };

    bool writeRun();
    void fail(std::string reason);

    std::size_t bufferBytes_;
    std::vector<char> buffer_;
    std::vector<Entry> entries_;
    std::vector<Run> runs_;
    OwnedFd file_;
    std::uint64_t fileSize_ = 0;
    std::size_t count_ = 0;
    std::string failure_;
};

}  // namespace varnolik::ical
