// What ".varnolik.uids" is to hold after an import: the records it held at the start, less
// those an updated copy took out, plus what was placed. A month's changes count only once its
// file is written, so the store never speaks of a placement that did not reach the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calendar/date.h"
#include "ical/import_spool.h"
#include "ical/import_uids.h"

namespace varnolik::ical {

class UidLedger {
public:
    explicit UidLedger(std::vector<UidRecord> stored);

    const std::vector<UidRecord>& stored() const { return stored_; }

    // The month being placed: its changes are pending until commitMonth. Only its stored records
    // are dropped, shared or replaced while it is placed.
    void startMonth(Month month);
    void drop(std::size_t storedIndex);
    // Whether a stored record of another UID, not dropped, holds the slot and text this one does:
    // two calendars' copies of one appointment share its slot, and the slot stays while one lives.
    bool sharedWithOthers(std::size_t storedIndex) const;
    void add(UidRecord record);
    // The month's file is written.
    void commitMonth();

    // Whether the months committed changed what the store is to hold (a placement found
    // unchanged in its slot, but not yet in the store, is a change to it); nothing when the
    // committed records could not be read back (failure() says why then).
    std::optional<bool> storeChanged();
    // What the store is to hold now, its header line first, a line at a time to `put`, so that
    // it is never held whole; false when `put` returned false or the committed records could
    // not be read back.
    bool writeStore(const std::function<bool(std::string_view)>& put);
    const std::string& failure() const {
        return committed_.failure().empty() ? readBack_ : committed_.failure();
    }

private:
    void clearMonth();
    // The stored records still standing and the committed ones, in the store's order (of two
    // alike, the stored one first), each line to `put` until it returns false; false when the
    // committed records cannot be read back.
    bool merged(const std::function<bool(const std::string&)>& put);

    std::vector<UidRecord> stored_;
    std::vector<bool> storedGone_;
    std::vector<std::size_t> order_;  // of the stored records, in the store's order
    // The month's stored records by UID, date and half-hour, and by date and half-hour.
    std::unordered_map<std::string, std::size_t> storedAt_;
    std::unordered_multimap<std::string, std::size_t> storedInSlot_;
    std::set<std::size_t> dropped_;
    std::vector<UidRecord> added_;
    // The records of the months written, in date order and each month's in the store's order:
    // in a temporary file, since a large import has as many as it has events.
    RecordLog committed_;
    std::string readBack_;  // why the committed records could not be read back
};

}  // namespace varnolik::ical
