// The ledger of UID records. A record placed again where the store already has it replaces the
// old one; one placed twice in a run is kept once.
#include "ical/uid_ledger.h"

#include <utility>

namespace varnolik::ical {

namespace {

std::string slotKey(const UidRecord& record) {
    return isoDate(record.date) + ' ' + std::to_string(record.halfHour);
}

std::string placeKey(const UidRecord& record) { return record.uid + '\n' + slotKey(record); }

}  // namespace

UidLedger::UidLedger(std::vector<UidRecord> stored) : stored_(std::move(stored)) {
    storedGone_.assign(stored_.size(), false);
    for (std::size_t i = 0; i < stored_.size(); ++i) {
        storedAt_.emplace(placeKey(stored_[i]), i);
        storedInSlot_.emplace(slotKey(stored_[i]), i);
    }
}

void UidLedger::startMonth() {
    dropped_.clear();
    added_.clear();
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
    for (UidRecord& a : added_) {
        std::string key = placeKey(a);
        if (auto found = storedAt_.find(key); found != storedAt_.end()) storedGone_[found->second] = true;
        if (committedKeys_.insert(key).second) committed_.push_back(std::move(a));
    }
    startMonth();
}

std::optional<std::vector<std::uint8_t>> UidLedger::changedStore() const {
    std::vector<std::uint8_t> now = formatUidStore(records());
    if (now == formatUidStore(stored_)) return std::nullopt;
    return now;
}

std::vector<const UidRecord*> UidLedger::records() const {
    std::vector<const UidRecord*> all;
    all.reserve(stored_.size() + committed_.size());
    for (std::size_t i = 0; i < stored_.size(); ++i) {
        if (!storedGone_[i]) all.push_back(&stored_[i]);
    }
    for (const UidRecord& r : committed_) all.push_back(&r);
    return all;
}

}  // namespace varnolik::ical
