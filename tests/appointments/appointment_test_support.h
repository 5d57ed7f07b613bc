// Small helpers shared by the appointment tests: a state naming a date, a slot's text as a
// string, and a fixture month file copied into a test directory.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "appointments/appointment_book.h"
#include "calendar/calendar_state.h"
#include "temp_dir.h"

namespace varnolik::testing {

inline CalendarState dateState(int day, int month, int year, int halfHour = 1) {
    CalendarState state;
    state.day = static_cast<std::int16_t>(day);
    state.month = static_cast<std::int16_t>(month);
    state.year = static_cast<std::int16_t>(year);
    state.halfHour = static_cast<std::int16_t>(halfHour);
    return state;
}

// Text positions 1..32 of a slot, byte for byte.
inline std::string slotText(const AppointmentBook& book, int slot) {
    const AppointmentSlot& record = book.slots[slot];
    return std::string(record.bytes.begin() + 1, record.bytes.begin() + 1 + SLOT_TEXT_WIDTH);
}

// The text filled with blanks to the slot's width.
inline std::string padded(std::string text) {
    text.resize(SLOT_TEXT_WIDTH, ' ');
    return text;
}

inline Bytes fixtureBytes(const std::string& name) {
    std::ifstream in(std::string(VARNOLIK_FIXTURE_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace varnolik::testing
