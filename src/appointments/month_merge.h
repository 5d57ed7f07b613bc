// The merge of a month another program wrote while the calendar held it: slot by slot against
// the file as the calendar last read or wrote it. A slot only the other program changed takes
// theirs, one only the calendar changed keeps the calendar's, and one both changed differently
// keeps the calendar's in its slot with the other text moved to the day's first free slot as
// "Conflict: " and the text; on a full day it is handed back for a recovery file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/appointment_book.h"
#include "text/record_merge.h"

namespace varnolik {

// A slot both changed (1..682), where the other text went (0 when its day was full), the text.
using SlotConflict = RecordConflict<SLOT_TEXT_WIDTH>;

// Merges into `ours` what `theirs` changed since `base`; the day flags of `ours` follow. Gives
// the conflicts in slot order.
std::vector<SlotConflict> mergeMonth(const AppointmentBook& base, const AppointmentBook& theirs,
                                     AppointmentBook& ours);

// The line for the message row, as conflictLine makes it: "Conflict kept: 10:00 Dentist moved
// to 4:30", the slots named by their half-hour's time.
std::string monthConflictLine(const std::vector<SlotConflict>& conflicts, std::string_view copy,
                              std::string_view lost = {});

}  // namespace varnolik
