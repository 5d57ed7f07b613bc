// The book's slots and day flags. A cleared slot is free with a blank flag byte (32, not 0),
// 32 blanks of text and its carriage return; slot 0 is never touched.
#include "appointments/appointment_book.h"

namespace varnolik {

std::int16_t slotNumber(std::int16_t day, std::int16_t halfHour) {
    return static_cast<std::int16_t>((day - 1) * SLOTS_PER_DAY + halfHour);
}

void clearBook(AppointmentBook& book) {
    for (int slot = 1; slot <= BOOK_SLOTS; ++slot) book.slots[slot].blank();
}

void clearDayFlags(AppointmentBook& book) { book.dayHasAppointments.fill(0); }

}  // namespace varnolik
