// The line entry and the two slot edits. editLine overtypes a field from its first position and
// ends at Enter or when the field is full; typed characters keep their cells' attribute, so text
// typed over the hour bar shows in reverse video. Backspace or Left at the first position beeps.
// While a line is typed the cursor stands where the next character goes; when the line ends, and
// after Delete, the hidden cursor rests on the field's first character.
#include "appointments/line_entry.h"

#include "appointments/day_panel.h"

namespace varnolik {

namespace {

constexpr std::uint8_t BLANK = 32;
constexpr KeyCode LAST_ACCEPTED = 128;

bool accepted(KeyCode key) { return key >= 32 && key <= LAST_ACCEPTED; }

bool validSlot(const CalendarState& state) {
    return state.day >= 1 && state.day <= BOOK_DAYS && state.halfHour >= 1 && state.halfHour <= SLOTS_PER_DAY;
}

}  // namespace

void editLine(std::span<std::uint8_t> record, int width, int row, int column, ScreenLayer& screen) {
    // Never past the record: flag, `width` text bytes, terminator.
    if (width < 0 || record.size() < 2) return;
    if (static_cast<std::size_t>(width) + 2 > record.size()) width = static_cast<int>(record.size()) - 2;

    auto cursorAt = [&](int position) { screen.setCursor(row, column + position - 1); };
    auto refuse = [&](int position) {
        screen.cursorOff();
        screen.beep();
        cursorAt(position);
        screen.cursorOn();
    };
    auto finish = [&](int position) {
        // Ended by Enter: the rest of the field goes blank in the record and on the screen.
        for (int rest = position; rest <= width; ++rest) {
            record[rest] = BLANK;
            screen.echoChar(BLANK);
        }
        record[width + 1] = RECORD_TERMINATOR;
        screen.cursorOff();
        cursorAt(1);
    };

    cursorAt(1);
    screen.cursorOn();
    record[0] = SLOT_IN_USE;  // the old text stays, to be overtyped

    int position = 1;
    while (position <= width) {
        KeyCode key;
        try {
            key = screen.readKey();
        } catch (const StopRequested&) {
            finish(position);
            throw;
        }
        if (key == KEY_BACKSPACE || key == KEY_LEFT) {
            if (position == 1) {
                refuse(position);
                continue;
            }
            // Only the screen is blanked; the stored character waits to be overtyped or blanked at the end.
            --position;
            screen.cursorOff();
            cursorAt(position);
            screen.putConsoleChar(BLANK);
            cursorAt(position);
            screen.cursorOn();
        } else if (key == KEY_ENTER) {
            break;
        } else if (accepted(key)) {
            record[position] = key;
            screen.echoChar(key);
            ++position;
        } else {
            refuse(position);
        }
    }
    finish(position);
}

void insertAppointment(const CalendarState& state, AppointmentBook& book, ScreenLayer& screen) {
    if (!validSlot(state)) return;
    AppointmentSlot& slot = book.slots[slotNumber(state.day, state.halfHour)];
    SlotPosition at = slotPosition(state.halfHour);
    // The slot is in use from the entry's first moment, so the day is flagged before it starts:
    // a stop request in the middle of it saves it too.
    book.dayHasAppointments[state.day] = 1;
    editLine(slot.record(), SLOT_TEXT_WIDTH, at.row, at.column, screen);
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
