// The slot-by-slot merge: the records' merge, with a conflict kept on its own day.
#include "appointments/month_merge.h"

#include "appointments/slot.h"
#include "text/record_merge.h"

namespace varnolik {

namespace {

// Slots are numbered through the whole month, so the day's first is found by integer division:
// slot 30 gives 29 / 22 * 22 + 1 = 23, and slots 23..44 are searched. A text therefore never
// spills into the next day.
int firstFreeSlotOfDay(const std::array<AppointmentSlot, BOOK_SLOTS + 1>& slots, int slot) {
    int first = (slot - 1) / SLOTS_PER_DAY * SLOTS_PER_DAY + 1;
    for (int s = first; s < first + SLOTS_PER_DAY; ++s) {
        if (!slots[static_cast<std::size_t>(s)].inUse()) return s;
    }
    return 0;
}

// " 8:00" as "8:00".
std::string timeLabel(int slot) {
    // Slot 27 gives 26 % 22 + 1 = 5, the label "10:00".
    std::string_view label = TIME_LABELS[static_cast<std::size_t>((slot - 1) % SLOTS_PER_DAY + 1)];
    return std::string(label.substr(label.find_first_not_of(' ')));
}

}  // namespace

std::vector<SlotConflict> mergeMonth(const AppointmentBook& base, const AppointmentBook& theirs,
                                     AppointmentBook& ours) {
    std::vector<SlotConflict> conflicts =
        mergeRecords(base.slots, theirs.slots, ours.slots, firstFreeSlotOfDay);
    // The record merge sees only the slots. It can free a slot as well as fill one, so each day's
    // flag is worked out afresh.
    for (int day = 1; day <= BOOK_DAYS; ++day) {
        bool any = false;
        for (int h = 1; h <= SLOTS_PER_DAY; ++h)
            any = any || ours.slots[static_cast<std::size_t>((day - 1) * SLOTS_PER_DAY + h)].inUse();
        ours.dayHasAppointments[static_cast<std::size_t>(day)] = any ? 1 : 0;
    }
    return conflicts;
}

std::string monthConflictLine(const std::vector<SlotConflict>& conflicts, std::string_view copy,
                              std::string_view lost) {
    return conflictLine(conflicts, timeLabel, copy, lost);
}

}  // namespace varnolik
