// The two slot edits. Insert types over the slot under the bar (see editLine): typed characters
// keep their cells' attribute, so text typed over the hour bar shows in reverse video. After
// Delete the hidden cursor rests on the field's first character.
#include "appointments/line_entry.h"

#include "appointments/day_panel.h"
#include "console/line_edit.h"

namespace varnolik {

namespace {

bool validSlot(const CalendarState& state) {
    return state.day >= 1 && state.day <= BOOK_DAYS && state.halfHour >= 1 && state.halfHour <= SLOTS_PER_DAY;
}

}  // namespace

void insertAppointment(const CalendarState& state, AppointmentBook& book, ScreenLayer& screen) {
    if (!validSlot(state)) return;
    AppointmentSlot& slot = book.slots[slotNumber(state.day, state.halfHour)];
    SlotPosition at = slotPosition(state.halfHour);
    // The slot is in use from the entry's first moment, so the day is flagged before it starts:
    // a stop request in the middle of it saves it too.
    book.dayHasAppointments[state.day] = 1;
    // The old text stays, to be overtyped.
    slot.flag() = SLOT_IN_USE;
    slot.terminator() = RECORD_TERMINATOR;
    editLine(slot.text(), at.row, at.column, screen);
}

void deleteAppointment(const CalendarState& state, AppointmentBook& book, ScreenLayer& screen) {
    if (!validSlot(state)) return;
    AppointmentSlot& slot = book.slots[slotNumber(state.day, state.halfHour)];
    SlotPosition at = slotPosition(state.halfHour);
    slot.blank();
    for (int position = 1; position <= SLOT_TEXT_WIDTH; ++position) {
        screen.setCursor(at.row, at.column + position - 1);
        screen.printText("%c", slot.text(static_cast<std::size_t>(position)));
    }
    screen.setCursor(at.row, at.column);

    bool anyInUse = false;
    for (int halfHour = 1; halfHour <= SLOTS_PER_DAY; ++halfHour) {
        anyInUse = anyInUse || book.slots[slotNumber(state.day, static_cast<std::int16_t>(halfHour))].inUse();
    }
    if (!anyInUse) book.dayHasAppointments[state.day] = 0;
}

}  // namespace varnolik
