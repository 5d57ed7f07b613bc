// Where an event from outside (an iCalendar file, a vdir) goes in its day. A start from 8:00 to
// 18:59 takes the half-hour that holds it, and a start off the half-hour is written before the
// text ("10:15 "); any other start, and a whole day, takes the first free slot of the day with
// the start ("19:30 ", "7:00 ") or "All day " before the text. A slot that already holds this
// very event is its place before any free one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/appointment_book.h"
#include "appointments/slot.h"
#include "calendar/date.h"

namespace varnolik {

struct EventStart {
    Date date;
    bool allDay = false;
    ClockTime time;  // local time; not used for a whole day
};

// The half-hour a start has of its own (1..22), or 0: a whole day, before 8:00 or from 19:00.
int ownHalfHour(const EventStart& start);
// What goes before the event's text: nothing for a start on its half-hour, else "10:15 ",
// "19:30 " or "All day ".
std::string startPrefix(const EventStart& start);

// What the caller knows of each slot of the day.
enum class DaySlot {
    Free,
    Taken,  // in use by something else
    Holds,  // in use and holding this event's text already
    Held,   // free, but held this event's text until an updated copy took it out a moment ago
};
// Indexed by half-hour 1..22; entry 0 is never read.
using DayView = std::array<DaySlot, SLOTS_PER_DAY + 1>;

// Free or Taken for each slot of the day in the book; Holds where the slot's text is `text`.
DayView dayViewOf(const AppointmentBook& book, int day, std::span<const std::uint8_t> text);

struct Placement {
    enum class Outcome {
        Placed,           // at.halfHour is its slot; `found` says what the slot was
        Taken,            // its own half-hour is in use by something else (at.halfHour)
        DayFull,          // no slot of the day is free
        OutsideCalendar,  // the date is not one the calendar has
    };
    Outcome outcome = Outcome::Placed;
    SlotRef at;
    DaySlot found = DaySlot::Free;
    std::string prefix;
};

// A slot with the start's own half-hour, else the first slot that holds the event, else the
// first that held it, else the first free one.
Placement placeEvent(const EventStart& start, const DayView& day);

// An event over several days is on each of them, up to this many in all: its first day as any
// event, each later one as a copy placed as a whole day ("All day " and its text). A longer
// one is on its first day only.
inline constexpr int MOST_DAYS_SHOWN = 31;

struct LaterDays {
    std::vector<EventStart> copies;  // each a whole day, in date order
    bool tooLong = false;            // more than MOST_DAYS_SHOWN days: no copies
};

// The copies of an event from `first` to `last` (its last day, both in local time).
LaterDays laterDaysOf(const Date& first, const Date& last);

// The occurrence id of the copy on the `nth` day (2 on) of the occurrence `id`, and whether an
// id is one: a copy's change or erasure in the calendar belongs to no event of its own.
std::string laterDayId(std::string_view id, int nth);
bool isLaterDayId(std::string_view id);

}  // namespace varnolik
