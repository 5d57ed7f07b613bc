// The merge of a month another program wrote while the calendar held it: slot by slot against
// the file as the calendar last read or wrote it. A slot only the other program changed takes
// theirs, one only the calendar changed keeps the calendar's, and one both changed differently
// keeps the calendar's in its slot with the other text moved to the day's first free slot as
// "Conflict: " and the text; on a full day it is handed back for a recovery file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "appointments/appointment_book.h"

namespace varnolik {

inline constexpr const char* CONFLICT_PREFIX = "Conflict: ";

struct SlotConflict {
    int slot = 0;                                      // the slot both changed (1..682)
    int movedTo = 0;                                   // where the other text went; 0 when its day was full
    std::array<std::uint8_t, SLOT_TEXT_WIDTH> text{};  // the other program's text, as it was
};

// Merges into `ours` what `theirs` changed since `base`; the day flags of `ours` follow. Gives
// the conflicts in slot order.
std::vector<SlotConflict> mergeMonth(const AppointmentBook& base, const AppointmentBook& theirs,
                                     AppointmentBook& ours);

}  // namespace varnolik
