// The ledger of UID records. A record placed again where the store already has it replaces the
// old one; one placed twice in a run is kept once.
#include "ical/uid_ledger.h"

#include <utility>

namespace varnolik::ical {

namespace {

std::string placeKey(const UidRecord& record) {
    return record.uid + '\n' + isoDate(record.date) + ' ' + std::to_string(record.halfHour);
}

}  // namespace

UidLedger::UidLedger(std::vector<UidRecord> stored) : stored_(std::move(stored)) {
    storedGone_.assign(stored_.size(), false);
    for (std::size_t i = 0; i < stored_.size(); ++i) storedAt_.emplace(placeKey(stored_[i]), i);
}

void UidLedger::startMonth() {
    dropped_.clear();
    added_.clear();
}

void UidLedger::drop(std::size_t storedIndex) { dropped_.insert(storedIndex); }

void UidLedger::add(UidRecord record) { added_.push_back(std::move(record)); }

void UidLedger::commitMonth() {
    if (!dropped_.empty() || !added_.empty()) changed_ = true;
    for (std::size_t i : dropped_) storedGone_[i] = true;
    for (UidRecord& a : added_) {
        std::string key = placeKey(a);
        if (auto found = storedAt_.find(key); found != storedAt_.end()) storedGone_[found->second] = true;
        if (committedKeys_.insert(key).second) committed_.push_back(std::move(a));
    }
    startMonth();
}

std::vector<UidRecord> UidLedger::records() const {
    std::vector<UidRecord> all;
    for (std::size_t i = 0; i < stored_.size(); ++i) {
        if (!storedGone_[i]) all.push_back(stored_[i]);
    }
    all.insert(all.end(), committed_.begin(), committed_.end());
    return all;
}

}  // namespace varnolik::ical
