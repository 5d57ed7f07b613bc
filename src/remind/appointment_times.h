// When the appointments of a data directory start: at the time appointmentStart reads from
// the slot (its half-hour, or a time its text begins with); an all-day entry when its day begins.
// Local time is the C library's: TZ, or /etc/localtime.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/appointment_book.h"
#include "appointments/slot.h"
#include "files/data_directory.h"

namespace varnolik::remind {

struct Appointment {
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    std::int16_t halfHour = 0;
    std::array<std::uint8_t, SLOT_TEXT_WIDTH> text{};  // the slot's bytes as the file holds them
    ClockTime startsAt;                                // 0:00 for all day
    bool allDay = false;
    std::time_t start = 0;
};

// The local time of that date and clock time; in a gap of daylight saving time, the moment
// the clocks moved past it.
std::time_t localMoment(int year, int month, int day, ClockTime time);

// The month of a moment, in local time.
Month monthAt(std::time_t moment);

struct AppointmentsRead {
    std::vector<Appointment> appointments;  // in date and slot order; slots with text only
    std::vector<std::string> unreadable;    // month files that are there but cannot be read
};

// The appointments of the months first..last (both included), each month read by loadMonth.
AppointmentsRead readAppointments(const DataDirectory& dir, Month first, Month last);
// The appointments of these months, in the order given.
AppointmentsRead readAppointments(const DataDirectory& dir, const std::vector<Month>& months);

}  // namespace varnolik::remind
