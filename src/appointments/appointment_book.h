// The shown month's appointments: 22 half-hour slots for each of 31 days, slot (d - 1) * 22 + h,
// and a has-appointments flag per day that is 1 exactly when one of the day's slots is in use.
#pragma once

#include <array>
#include <cstdint>

#include "files/store_file.h"
#include "text/text_record.h"

namespace varnolik {

inline constexpr int SLOTS_PER_DAY = 22;
inline constexpr int BOOK_DAYS = 31;
inline constexpr int BOOK_SLOTS = 682;
inline constexpr int SLOT_TEXT_WIDTH = 32;

using AppointmentSlot = TextRecord<SLOT_TEXT_WIDTH>;

// The file bookkeeping (savedImage, loadedFileName, fileUnreadable, readProblem) is the
// StoreFile the book is.
struct AppointmentBook : StoreFile {
    std::array<AppointmentSlot, BOOK_SLOTS + 1> slots{};           // slot 0 is never used
    std::array<std::int16_t, BOOK_DAYS + 1> dayHasAppointments{};  // day 0 is never used
};

std::int16_t slotNumber(std::int16_t day, std::int16_t halfHour);
void clearBook(AppointmentBook& book);
void clearDayFlags(AppointmentBook& book);

}  // namespace varnolik
