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
#include <vector>

#include "calendar/date.h"
#include "files/descriptor.h"
#include "ical/import_events.h"

namespace varnolik::ical {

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
