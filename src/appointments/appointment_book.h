// The shown month's appointments: 22 half-hour slots for each of 31 days, slot (d - 1) * 22 + h,
// and a has-appointments flag per day that is 1 exactly when one of the day's slots is in use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/text_record.h"

namespace varnolik {

inline constexpr int SLOTS_PER_DAY = 22;
inline constexpr int BOOK_DAYS = 31;
inline constexpr int BOOK_SLOTS = 682;
inline constexpr int SLOT_TEXT_WIDTH = 32;

using AppointmentSlot = TextRecord<SLOT_TEXT_WIDTH>;

struct AppointmentBook {
    std::array<AppointmentSlot, BOOK_SLOTS + 1> slots{};           // slot 0 is never used
    std::array<std::int16_t, BOOK_DAYS + 1> dayHasAppointments{};  // day 0 is never used

    // The month as its file held it when it was loaded or last saved, in the file's own form:
    // the book has unsaved changes exactly when it would now write something else.
    std::vector<std::uint8_t> savedImage;
    // The name the month's file was found under on load (it may differ in case from the name
    // the calendar would write); empty when there was none.
    std::string loadedFileName;
    // The month's file was there but could not be read (a directory, no permission, far too
    // large): the book shows it empty, the file is never replaced, and readProblem says why
    // ("Cannot read Sep88apt.dat: Permission denied").
    bool fileUnreadable = false;
    std::string readProblem;
};

std::int16_t slotNumber(std::int16_t day, std::int16_t halfHour);
void clearBook(AppointmentBook& book);
void clearDayFlags(AppointmentBook& book);

}  // namespace varnolik
