// How the companion's lines say when an appointment starts: on the 24-hour clock, H:MM
// right-aligned in five (" 8:00", "19:30"), or "All day" in the time's place; and a day's
// appointments in the order they start, the whole-day ones first.
#pragma once

#include <string>
#include <vector>

#include "appointments/slot.h"

namespace varnolik {

// " 8:00", "16:30" or "All day".
std::string startColumn(const AppointmentStart& start);

// The slot's shown text read as one start and the words after it.
struct ShownAppointment {
    AppointmentStart start;
    std::span<const std::uint8_t> rest;  // the shown text after the start's own words
};
ShownAppointment shownAppointment(const SlotEntry& slot);

// Each day's slots (already in date order) put in the order they start: all day first, then by
// time, slots that start together in half-hour order.
void orderByStart(std::vector<SlotEntry>& slots);

}  // namespace varnolik
