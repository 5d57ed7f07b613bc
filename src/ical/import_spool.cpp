// The spool of occurrences. A record is its start, version and flag as fixed fields, then its
// four texts, each a length and its bytes; in the temporary file each record has its length
// before it, and the runs stand one after another.
#include "ical/import_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "files/file_io.h"
#include "files/spooled_input.h"

namespace varnolik::ical {

namespace {

// The fields carry no tags, so their order here is the whole format: decode must read the same
// ones in the same order, and a field added here has to be added there. Eight numbers of 4 bytes
// and four text lengths make 48 bytes before any text, so a 10-byte uid and a 5-byte summary alone
// give a record of 63.
void encode(std::vector<char>& out, const Occurrence& o) {
    putNumber(out, o.start.date.year);
    putNumber(out, o.start.date.month);
    putNumber(out, o.start.date.day);
    putNumber(out, o.start.allDay ? 1 : 0);
    putNumber(out, o.start.time.hour);
    putNumber(out, o.start.time.minute);
    putNumber(out, o.version.sequence);
    putNumber(out, o.fromOverride ? 1 : 0);
    putText(out, o.uid);
    putText(out, o.version.stamp);
    putText(out, o.summary);
    putText(out, o.recurrenceId);
}

// No field is checked on its own: after one short read the decoder gives only zeros and empty
// texts, and the last line tells whether all went well. When false is returned, `o` is partly
// overwritten.
bool decode(const char* at, std::size_t length, Occurrence& o) {
    Decoder d(at, length);
    o.start.date.year = d.number();
    o.start.date.month = d.number();
    o.start.date.day = d.number();
    o.start.allDay = d.number() != 0;
    o.start.time.hour = d.number();
    o.start.time.minute = d.number();
    o.version.sequence = d.number();
    o.fromOverride = d.number() != 0;
    o.uid = d.text();
    o.version.stamp = d.text();
    o.summary = d.text();
    o.recurrenceId = d.text();
    return d.whole();
}

}  // namespace

void putNumber(std::vector<char>& out, std::int32_t n) {
    char bytes[sizeof n];
    std::memcpy(bytes, &n, sizeof n);
    out.insert(out.end(), bytes, bytes + sizeof n);
}

void putText(std::vector<char>& out, std::string_view text) {
    putNumber(out, static_cast<std::int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::int32_t Decoder::number() {
    std::int32_t n = 0;
    // What is left is compared before the copy, so a cut record never reads past its end. The copy
    // is by memcpy because a text of odd length leaves the next number unaligned.
    if (end_ - at_ < static_cast<std::ptrdiff_t>(sizeof n)) return bad();
    std::memcpy(&n, at_, sizeof n);
    at_ += sizeof n;
    return n;
}

std::string Decoder::text() {
    std::int32_t length = number();
    // The length comes from the record itself and is held against the bytes left before a string
    // is made from it. If the length could not be read it is 0, and the result is an empty text
    // with the failure still noted.
    if (length < 0 || end_ - at_ < length) {
        bad();
        return {};
    }
    std::string out(at_, static_cast<std::size_t>(length));
    at_ += length;
    return out;
}

std::int32_t Decoder::bad() {
    bad_ = true;
    // Moving to the end makes every later number fail too, so one bad field spoils the whole
    // record.
    at_ = end_;
    return 0;
}

bool RecordReader::next(std::vector<char>& record) {
    std::int32_t length = 0;
    if (!take(reinterpret_cast<char*>(&length), sizeof length) || length < 0) return false;
    record.resize(static_cast<std::size_t>(length));
    return take(record.data(), record.size());
}

// A record may lie across blocks: with 10 bytes left of a block and 48 wanted, 10 are copied, the
// next block is read, and 38 follow. A size of 0 succeeds without reading, so an empty record is
// valid even at the very end.
bool RecordReader::take(char* into, std::size_t size) {
    while (size > 0) {
        if (used_ == block_.size()) {
            if (!fill()) return false;
        }
        std::size_t n = std::min(size, block_.size() - used_);
        std::memcpy(into, block_.data() + used_, n);
        used_ += n;
        into += n;
        size -= n;
    }
    return true;
}

bool RecordReader::fill() {
    if (at_ >= end_) return false;
    // `at_` is where the next block starts, not the next byte handed out. Stopping at `end_` keeps
    // a reader inside its own run.
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, end_ - at_)));
    used_ = 0;
    if (memory_ != nullptr) {
        std::copy_n(memory_->begin() + static_cast<std::ptrdiff_t>(at_), block_.size(), block_.begin());
        at_ += block_.size();
        return true;
    }
    std::size_t got = 0;
    while (got < block_.size()) {
        // pread leaves the descriptor's position alone, which lets the readers of several runs
        // share one file.
        ssize_t n = ::pread(fd_, block_.data() + got, block_.size() - got, static_cast<off_t>(at_ + got));
        if (n < 0 && errno == EINTR) continue;
        // An end of file here is a failure as well, since the bytes up to `end_` were expected to
        // be there.
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    at_ += got;
    used_ = 0;
    return true;
}

bool RecordLog::append(const std::vector<char>& record) {
    std::int32_t length = static_cast<std::int32_t>(record.size());
    const auto* lengthBytes = reinterpret_cast<const std::uint8_t*>(&length);
    pending_.insert(pending_.end(), lengthBytes, lengthBytes + sizeof length);
    pending_.insert(pending_.end(), record.begin(), record.end());
    ++count_;
    return pending_.size() < (std::size_t{1} << 20) || flush();
}

bool RecordLog::flush() {
    // After a failure what has gathered is dropped, so memory does not keep growing for a file
    // that cannot be written.
    if (pending_.empty() || !failure_.empty()) {
        pending_.clear();
        return failure_.empty();
    }
    if (!file_) file_ = scratchFile("varnolik-import");
    std::span bytes(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size());
    if (!file_ || !writeAllAt(file_.get(), bytes, static_cast<off_t>(size_)))
        failure_ = "cannot be kept in " + temporaryDirectory().string() + ": " + errorText(errno);
    size_ += pending_.size();
    pending_.clear();
    return failure_.empty();
}

// The reader borrows the pending bytes or the descriptor, so the log must outlive it. After a
// failure it is given a length of 0 and finds no records, which makes failure() the way to tell
// that from an empty log.
RecordReader RecordLog::reader() {
    // Few enough to have stayed in memory.
    if (!file_ && failure_.empty()) return RecordReader(pending_);
    flush();
    return RecordReader(file_.get(), 0, failure_.empty() ? size_ : 0);
}

void OccurrenceSpool::fail(std::string reason) {
    // The first reason stays, as later failures tend to follow from it.
    if (failure_.empty()) failure_ = std::move(reason);
}

void OccurrenceSpool::add(const Occurrence& o) {
    ++count_;
    if (buffer_.capacity() == 0) buffer_.reserve(bufferBytes_);
    std::size_t offset = buffer_.size();
    encode(buffer_, o);
    // Offsets rather than pointers stay right when the buffer grows, and sorting moves these small
    // entries instead of the records.
    entries_.push_back(Entry{monthOf(o.start.date), static_cast<std::uint32_t>(offset),
                             static_cast<std::uint32_t>(buffer_.size() - offset)});
    // Tested after the record is in, so no record is split between runs: with a limit of 100
    // bytes, two records of 60 go out together as 120.
    if (buffer_.size() >= bufferBytes_) writeRun();
}

// The buffer, sorted by month, written after the runs before it.
bool OccurrenceSpool::writeRun() {
    // Stable, because the order of adding within a month must survive: March a, January b, March c
    // becomes b, a, c.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.month < b.month; });
    if (!file_ && failure_.empty()) {
        file_ = scratchFile("varnolik-import");
        if (!file_)
            fail("cannot keep the events in " + temporaryDirectory().string() + ": " + errorText(errno));
    }
    const std::uint64_t start = fileSize_;
    std::vector<std::uint8_t> out;
    auto flush = [&] {
        if (failure_.empty() && !writeAllAt(file_.get(), out, static_cast<off_t>(fileSize_)))
            fail("cannot keep the events in " + temporaryDirectory().string() + ": " + errorText(errno));
        fileSize_ += out.size();
        out.clear();
    };
    for (const Entry& e : entries_) {
        std::int32_t length = static_cast<std::int32_t>(e.length);
        const auto* lengthBytes = reinterpret_cast<const std::uint8_t*>(&length);
        out.insert(out.end(), lengthBytes, lengthBytes + sizeof length);
        out.insert(out.end(), buffer_.begin() + e.offset, buffer_.begin() + e.offset + e.length);
        if (out.size() >= (std::size_t{1} << 20)) flush();
    }
    // The rest must be written before the run's length is taken from `fileSize_`.
    flush();
    runs_.push_back(Run{start, fileSize_ - start});
    // Emptied even when writing failed; the reason stays in `failure_`, and forEachMonth returns
    // false for it.
    buffer_.clear();
    entries_.clear();
    return failure_.empty();
}

bool OccurrenceSpool::forEachMonth(const std::function<bool(Month, std::vector<Occurrence>&)>& each) {
    std::vector<Occurrence> month;
    if (runs_.empty()) {
        // All of it is still in the buffer: read there.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.month < b.month; });
        for (std::size_t i = 0; i < entries_.size();) {
            const Month m = entries_[i].month;
            month.clear();
            for (; i < entries_.size() && entries_[i].month == m; ++i) {
                Occurrence& o = month.emplace_back();
                decode(buffer_.data() + entries_[i].offset, entries_[i].length, o);
            }
            // A stop asked for by `each` is not a failure, hence true.
            if (!each(m, month)) return true;
        }
        return true;
    }
    // What is still buffered becomes the last run, so the runs stand in the order of adding.
    if (!entries_.empty()) writeRun();
    // Swapping with an empty vector gives the memory back, where clear() would keep it during the
    // merge.
    std::vector<char>().swap(buffer_);
    std::vector<Entry>().swap(entries_);
    if (!failure_.empty()) return false;

    // Each run's next record, decoded, with whether there is one.
    struct Head {
        RecordReader reader;
        Occurrence next;
        bool has = false;
    };
    std::vector<Head> heads;
    heads.reserve(runs_.size());
    std::vector<char> record;
    auto advance = [&](Head& h) {
        h.has = h.reader.next(record);
        if (h.has && !decode(record.data(), record.size(), h.next)) {
            h.has = false;
            fail("the events kept in " + temporaryDirectory().string() + " cannot be read back");
        }
        if (h.reader.failed())
            fail("the events kept in " + temporaryDirectory().string() +
                 " cannot be read back: " + errorText(errno));
    };
    for (const Run& run : runs_) {
        // Each run has its own reader with a block of up to 64 KiB, so 25 runs need about 1.6 MB.
        heads.push_back(Head{RecordReader(file_.get(), run.offset, run.length), {}, false});
        advance(heads.back());
    }
    for (;;) {
        if (!failure_.empty()) return false;
        const Head* first = nullptr;
        // Runs are sorted, so the earliest month left is among their heads.
        for (const Head& h : heads) {
            if (h.has && (first == nullptr || monthOf(h.next.start.date) < monthOf(first->next.start.date)))
                first = &h;
        }
        if (first == nullptr) return true;
        const Month m = monthOf(first->next.start.date);
        month.clear();
        // Going through the heads in run order keeps the order of adding. With January a, March b
        // in one run and January c, February d in the next, the calls get a and c, then d, then b.
        for (Head& h : heads) {
            while (h.has && monthOf(h.next.start.date) == m) {
                // The moved-from occurrence is not used again: advance either decodes over its
                // fields or marks the run as ended.
                month.push_back(std::move(h.next));
                advance(h);
            }
        }
        // A read that failed part way leaves this month incomplete, so it is not handed over;
        // earlier months already have been.
        if (!failure_.empty()) return false;
        if (!each(m, month)) return true;
    }
}

}  // namespace varnolik::ical
