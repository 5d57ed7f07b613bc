// The ledger of UID records. A record placed again where the store already has it replaces the
// old one; one placed twice in a run is kept once.
#include "ical/uid_ledger.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "files/file_io.h"
#include "files/spooled_input.h"

namespace varnolik::ical {

namespace {

std::string slotKey(const UidRecord& record) {
    return isoDate(record.date) + ' ' + std::to_string(record.halfHour);
}

std::string placeKey(const UidRecord& record) { return record.uid + '\n' + slotKey(record); }

void encode(std::vector<char>& out, const UidRecord& r) {
    putText(out, r.uid);
    putNumber(out, r.version.sequence);
    putText(out, r.version.stamp);
    putNumber(out, r.date.year);
    putNumber(out, r.date.month);
    putNumber(out, r.date.day);
    putNumber(out, r.halfHour);
    out.insert(out.end(), r.text.begin(), r.text.end());
}

bool decode(const std::vector<char>& bytes, UidRecord& r) {
    if (bytes.size() < r.text.size()) return false;
    Decoder d(bytes.data(), bytes.size() - r.text.size());
    r.uid = d.text();
    r.version.sequence = d.number();
    r.version.stamp = d.text();
    r.date.year = d.number();
    r.date.month = d.number();
    r.date.day = d.number();
    r.halfHour = d.number();
    std::copy(bytes.end() - static_cast<std::ptrdiff_t>(r.text.size()), bytes.end(), r.text.begin());
    return d.whole();
}

}  // namespace

UidLedger::UidLedger(std::vector<UidRecord> stored) : stored_(std::move(stored)) {
    storedGone_.assign(stored_.size(), false);
    order_.resize(stored_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return storeOrder(stored_[a], stored_[b]); });
}

void UidLedger::startMonth(Month month) {
    clearMonth();
    // The stored records of the month, found by where they stand: the store's order is by date.
    auto first = std::lower_bound(order_.begin(), order_.end(), month, [&](std::size_t i, const Month& m) {
        return monthOf(stored_[i].date) < m;
    });
    std::vector<std::size_t> indexes;
    for (auto at = first; at != order_.end() && monthOf(stored_[*at].date) == month; ++at)
        indexes.push_back(*at);
    // Of two stored records alike, the first in the file is the one found.
    std::sort(indexes.begin(), indexes.end());
    for (std::size_t i : indexes) {
        storedAt_.emplace(placeKey(stored_[i]), i);
        storedInSlot_.emplace(slotKey(stored_[i]), i);
    }
}

void UidLedger::clearMonth() {
    dropped_.clear();
    added_.clear();
    storedAt_.clear();
    storedInSlot_.clear();
}

void UidLedger::drop(std::size_t storedIndex) { dropped_.insert(storedIndex); }

bool UidLedger::sharedWithOthers(std::size_t storedIndex) const {
    const UidRecord& record = stored_[storedIndex];
    auto [first, last] = storedInSlot_.equal_range(slotKey(record));
    for (auto at = first; at != last; ++at) {
        std::size_t i = at->second;
        const UidRecord& other = stored_[i];
        if (storedGone_[i] || dropped_.count(i) != 0 || other.uid == record.uid) continue;
        if (other.text == record.text) return true;
    }
    return false;
}

void UidLedger::add(UidRecord record) { added_.push_back(std::move(record)); }

void UidLedger::commitMonth() {
    for (std::size_t i : dropped_) storedGone_[i] = true;
    // A record placed twice in the month is kept once; its date is in this month, so no other
    // month's can be the same.
    std::unordered_set<std::string> keys;
    std::vector<const UidRecord*> month;
    for (const UidRecord& a : added_) {
        std::string key = placeKey(a);
        if (auto found = storedAt_.find(key); found != storedAt_.end()) storedGone_[found->second] = true;
        if (keys.insert(std::move(key)).second) month.push_back(&a);
    }
    std::stable_sort(month.begin(), month.end(),
                     [](const UidRecord* a, const UidRecord* b) { return storeOrder(*a, *b); });
    std::vector<char> record;
    for (const UidRecord* r : month) {
        record.clear();
        encode(record, *r);
        committed_.append(record);
    }
    clearMonth();
}

bool UidLedger::merged(const std::function<bool(const std::string&)>& put) {
    RecordReader reader = committed_.reader();
    std::vector<char> bytes;
    UidRecord next;
    // A record that cannot be read ends the merge as a failed read does: the records after it
    // are not left out without a word.
    auto advance = [&] {
        if (reader.next(bytes)) {
            if (decode(bytes, next)) return true;
            readBack_ = "cannot be read back from " + temporaryDirectory().string();
        } else if (reader.failed()) {
            readBack_ = "cannot be read back from " + temporaryDirectory().string() + ": " + errorText(errno);
        }
        return false;
    };
    bool more = advance();
    std::string line;
    for (std::size_t i : order_) {
        if (storedGone_[i]) continue;
        for (; more && storeOrder(next, stored_[i]); more = advance()) {
            formatUidLine(next, line);
            if (!put(line)) return true;
        }
        formatUidLine(stored_[i], line);
        if (!put(line)) return true;
    }
    for (; more; more = advance()) {
        formatUidLine(next, line);
        if (!put(line)) return true;
    }
    return readBack_.empty() && committed_.failure().empty();
}

std::optional<bool> UidLedger::storeChanged() {
    // The store as it was read, line by line against what it is to hold, up to the first line
    // that differs.
    std::size_t at = 0;
    bool same = true;
    std::string was;
    bool read = merged([&](const std::string& line) {
        // A line more than the store had is a change too.
        if (at == order_.size()) return same = false;
        formatUidLine(stored_[order_[at++]], was);
        return same = was == line;
    });
    if (!read) return std::nullopt;
    return !same || at != order_.size();
}

bool UidLedger::writeStore(const std::function<bool(std::string_view)>& put) {
    std::string header(uidStoreHeader());
    header += '\n';
    if (!put(header)) return false;
    bool taken = true;
    bool read = merged([&](const std::string& line) { return taken = put(line); });
    return read && taken;
}

}  // namespace varnolik::ical
