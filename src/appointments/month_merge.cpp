// The slot-by-slot merge. The clean takes come first, so that a conflict's text goes to a slot
// that is free in the merged month, not one the other program has just filled.
#include "appointments/month_merge.h"

#include <algorithm>
#include <string_view>

namespace varnolik {

namespace {

bool sameSlot(const AppointmentSlot& a, const AppointmentSlot& b) {
    if (a.inUse() != b.inUse()) return false;
    return !a.inUse() || std::equal(a.bytes.begin() + 1, a.bytes.end() - 1, b.bytes.begin() + 1);
}

int firstFreeSlotOfDay(const AppointmentBook& book, int slot) {
    int first = (slot - 1) / SLOTS_PER_DAY * SLOTS_PER_DAY + 1;
    for (int s = first; s < first + SLOTS_PER_DAY; ++s) {
        if (!book.slots[s].inUse()) return s;
    }
    return 0;
}

void putConflict(AppointmentSlot& slot, const std::array<std::uint8_t, SLOT_TEXT_WIDTH>& text) {
    slot.blank();
    slot.flag() = SLOT_IN_USE;
    std::string_view prefix = CONFLICT_PREFIX;
    std::size_t at = 1;
    for (char c : prefix) slot.text(at++) = static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; at <= SLOT_TEXT_WIDTH; ++i) slot.text(at++) = text[i];
}

}  // namespace

std::vector<SlotConflict> mergeMonth(const AppointmentBook& base, const AppointmentBook& theirs,
                                     AppointmentBook& ours) {
    std::vector<SlotConflict> conflicts;
    for (int s = 1; s <= BOOK_SLOTS; ++s) {
        if (sameSlot(base.slots[s], theirs.slots[s]) || sameSlot(ours.slots[s], theirs.slots[s])) continue;
        if (sameSlot(base.slots[s], ours.slots[s])) {
            ours.slots[s] = theirs.slots[s];
        } else if (theirs.slots[s].inUse()) {
            // Both changed it; a text of theirs is kept elsewhere, a removal of theirs gives way.
            SlotConflict conflict;
            conflict.slot = s;
            std::copy_n(theirs.slots[s].bytes.begin() + 1, SLOT_TEXT_WIDTH, conflict.text.begin());
            conflicts.push_back(conflict);
        }
    }
    for (SlotConflict& conflict : conflicts) {
        conflict.movedTo = firstFreeSlotOfDay(ours, conflict.slot);
        if (conflict.movedTo != 0) putConflict(ours.slots[conflict.movedTo], conflict.text);
    }
    for (int day = 1; day <= BOOK_DAYS; ++day) {
        bool any = false;
        for (int h = 1; h <= SLOTS_PER_DAY; ++h)
            any = any || ours.slots[(day - 1) * SLOTS_PER_DAY + h].inUse();
        ours.dayHasAppointments[day] = any ? 1 : 0;
    }
    return conflicts;
}

}  // namespace varnolik
