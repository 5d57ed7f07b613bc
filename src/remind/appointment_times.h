// When the appointments of a data directory start. A slot starts at its half-hour (slot 1 at
// 8:00, slot 22 at 18:30); a text that begins with an exact 24-hour time and a blank, as
// import writes it ("10:15 Standup", "7:00 Breakfast"), starts at that time of the same day.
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
#include "files/data_directory.h"

namespace varnolik {

struct ClockTime {
    int hour = 0;
    int minute = 0;
    bool operator==(const ClockTime&) const = default;
};

struct Appointment {
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    std::int16_t halfHour = 0;
    std::array<std::uint8_t, SLOT_TEXT_WIDTH> text{};  // the slot's bytes as the file holds them
    ClockTime startsAt;
    std::time_t start = 0;
};

ClockTime halfHourStart(int halfHour);
// "H:MM" or "HH:MM" (0:00..23:59) at the very start of the text, then a blank or the end.
std::optional<ClockTime> exactTimeAtStart(std::span<const std::uint8_t> text);
// The local time of that date and clock time; in a gap of daylight saving time, the moment
// the clocks moved past it.
std::time_t localMoment(int year, int month, int day, ClockTime time);

struct MonthKey {
    int year = 0;
    int month = 0;
    auto operator<=>(const MonthKey&) const = default;
};
MonthKey monthOf(std::time_t moment);
MonthKey nextMonth(MonthKey month);

// The month whose file the calendar would find under `name` ("Jan88apt.dat", "JAN2026APT.DAT").
std::optional<MonthKey> monthOfFileName(std::string_view name);
struct MonthFilesFound {
    bool ok = true;
    std::string reason;            // why the directory could not be listed
    std::vector<MonthKey> months;  // in date order, each once
};
// Every month of the directory that has a file.
MonthFilesFound monthsWithFiles(const DataDirectory& dir);

struct AppointmentsRead {
    std::vector<Appointment> appointments;  // in date and slot order; slots with text only
    std::vector<std::string> unreadable;    // month files that are there but cannot be read
};

// The appointments of the months first..last (both included), each month read by loadMonth.
AppointmentsRead readAppointments(const DataDirectory& dir, MonthKey first, MonthKey last);
// The appointments of these months, in the order given.
AppointmentsRead readAppointments(const DataDirectory& dir, const std::vector<MonthKey>& months);

// "YYYY-MM-DD".
std::string isoDate(int year, int month, int day);
// "H:MM", 24-hour.
std::string clockText(ClockTime time);

}  // namespace varnolik
