// A slot of some month as a value (its day and half-hour), the clock time a half-hour starts
// at, and what an appointment's text says of its start: the half-hour itself; a time the text
// begins with ("19:30 Dinner", "2:15 call"); or the whole day ("All day Neujahr").
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "appointments/appointment_book.h"
#include "calendar/date.h"

namespace varnolik {

struct ClockTime {
    int hour = 0;
    int minute = 0;
    auto operator<=>(const ClockTime&) const = default;
};

// Minutes since midnight.
inline int minutesOf(ClockTime time) { return time.hour * 60 + time.minute; }

// The day panel's labels of the half-hours, index 1..22, five characters each: " 8:00" to
// "12:30", then " 1:00" to " 6:30" for the afternoon.
extern const std::array<const char*, 23> TIME_LABELS;

// Half-hour 1 starts at 8:00, 22 at 18:30.
ClockTime halfHourStart(int halfHour);
// "H:MM", 24-hour ("8:00", "18:30").
std::string clockText(ClockTime time);
// "HH:MM" ("08:00", "18:30").
std::string clockText24(ClockTime time);

// A slot of a month: a day of it and a half-hour 1..22.
struct SlotRef {
    Date date;
    int halfHour = 0;
    auto operator<=>(const SlotRef&) const = default;
};

// A slot in use as a month file holds it, with where it is.
struct SlotEntry {
    SlotRef at;
    std::array<std::uint8_t, SLOT_TEXT_WIDTH> text{};  // the text positions as the file holds them
};

enum class StartKind {
    HalfHour,   // the slot's own half-hour
    ExactTime,  // a time the text begins with
    AllDay,     // the text begins with "All day"
};

struct AppointmentStart {
    StartKind kind = StartKind::HalfHour;
    ClockTime time;            // the start (0:00 for all day)
    std::size_t textFrom = 0;  // where the rest of the text begins, after the time or "All day "
};

// "H:MM" or "HH:MM" (0:00..23:59) at the very start of the text, then a blank or the end, as
// written.
std::optional<ClockTime> exactTimeAtStart(std::span<const std::uint8_t> text);

// The start of the appointment in `halfHour` whose shown text is `shown`:
//  - "All day" and a blank (or nothing after it): the whole day;
//  - H:MM or HH:MM and a blank (or nothing after it): when that time, read as the day panel reads
//    its labels (1:00 to 6:59 are afternoon), falls within the slot's own half-hour, that time
//    ("2:15 call" in the 2:00 slot is 14:15); else the time as a 24-hour one, 0:00 to 23:59
//    ("19:30 Dinner", "7:00 Early run");
//  - anything else: the half-hour.
AppointmentStart appointmentStart(int halfHour, std::span<const std::uint8_t> shown);

// Puts `text` (blanks after it) in the day's half-hour as a slot in use; the day then has
// appointments.
void putSlot(AppointmentBook& book, int day, int halfHour, std::span<const std::uint8_t> text);
// Frees the slot; the day keeps its flag only while another of its slots is in use.
void eraseSlot(AppointmentBook& book, int day, int halfHour);
const AppointmentSlot& slotAt(const AppointmentBook& book, int day, int halfHour);

}  // namespace varnolik
