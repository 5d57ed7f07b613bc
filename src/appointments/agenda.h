// What every companion command reads of a data directory: the slots in use of a range of
// days, month by month through the calendar's own loader, and the month files that are there
// but could not be read. Only months that have a file are loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "appointments/slot.h"
#include "calendar/date.h"
#include "files/data_directory.h"

namespace varnolik {

struct AppointmentBook;

struct UnreadableMonth {
    Month month;
    std::string fileName;
    std::string reason;  // the reason alone ("Permission denied")
};

// A month file as a reader found it, for a writer that must not replace it should it change
// since: whether it was there, and its bytes' length and checksum.
struct MonthFingerprint {
    bool there = false;
    std::size_t size = 0;
    std::uint64_t checksum = 0;
    bool operator==(const MonthFingerprint&) const = default;
};
// The fingerprint of the month file a book was loaded from.
MonthFingerprint fingerprintOf(const AppointmentBook& book);

struct Agenda {
    bool listed = true;            // false: the directory itself could not be listed
    std::string reason;            // why not
    std::vector<Month> months;     // the months read, in date order
    std::vector<SlotEntry> slots;  // every slot in use from..to, in date and half-hour order
    // Slots in use on days their month does not have (30 February): only a file can hold them,
    // and the calendar never shows them. Whatever the range, every month read gives its own.
    std::vector<SlotEntry> outsideMonth;
    std::vector<UnreadableMonth> unreadable;
    // Each month read, as its file was (in the order of `months`).
    std::vector<MonthFingerprint> fingerprints;
};

// The slots in use from `from` to `to`, both included.
Agenda readAgenda(const DataDirectory& dir, const Date& from, const Date& to);
// The slots in use of these months (in the order given; months without a file are empty).
Agenda readAgenda(const DataDirectory& dir, const std::vector<Month>& months);

// As readAgenda(dir, from, to), handed over a month at a time so that a long range never
// gathers in memory: `take` gets each month read as an Agenda of that month alone. What is
// returned has the listing, the months and the unreadable ones, but no slots.
Agenda readAgendaByMonth(const DataDirectory& dir, const Date& from, const Date& to,
                         const std::function<void(const Agenda& month)>& take);

}  // namespace varnolik
