// The day panel and the hour bar. The panel is not redrawn when the date moves between two days
// without appointments (both panels are blank slots, so the screen already shows the new one);
// the bar wraps from 6:30 back to 8:00 and is always taken off the half-hour before it. Drawing
// the bar leaves the hidden cursor where it was: with a new date the cursor stays on the date,
// and only the keys that act on the bar itself put it there.
#include "appointments/day_panel.h"

namespace varnolik {

namespace {

constexpr int PANEL_TOP_ROW = 10;
constexpr int LEFT_LABEL_COLUMN = 1;
constexpr int RIGHT_LABEL_COLUMN = 40;

bool validDay(int day) { return day >= 1 && day <= BOOK_DAYS; }

bool dayHasAppointments(const AppointmentBook& book, int day) {
    // Day 0 (no move yet) counts as a day without appointments.
    return validDay(day) && book.dayHasAppointments[day] != 0;
}

// The slot of the day and half-hour, or nothing for a day the book cannot hold.
const AppointmentSlot* slotOf(const AppointmentBook& book, int day, int halfHour) {
    if (!validDay(day) || halfHour < 1 || halfHour > SLOTS_PER_DAY) return nullptr;
    return &book.slots[slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(halfHour))];
}

// How many text characters the screens show: those before the first 13.
std::size_t shownLength(const AppointmentSlot& slot) {
    std::size_t length = 0;
    while (length < SLOT_TEXT_WIDTH && slot.text(length + 1) != RECORD_TERMINATOR) ++length;
    return length;
}

// Each byte as its glyph at the cursor: a month file may hold any byte, and a 7, 8 or 10 from
// it must show as the dot, the inverse dot and the inverse ring, not ring the bell or move the
// cursor back or down over the panel.
void writeSlotText(const AppointmentSlot* slot, ScreenLayer& screen) {
    if (slot == nullptr) return;
    std::size_t length = shownLength(*slot);
    for (std::size_t position = 1; position <= length; ++position) screen.putGlyph(slot->text(position));
}

void paintSlot(const AppointmentSlot* slot, int halfHour, std::uint8_t attribute, ScreenLayer& screen) {
    if (slot == nullptr) return;
    screen.currentAttribute = attribute;
    SlotPosition at = slotPosition(halfHour);
    std::size_t length = shownLength(*slot);
    for (std::size_t position = 1; position <= length; ++position) {
        screen.setCursor(at.row, at.column + static_cast<int>(position) - 1);
        screen.writeCell(slot->text(position));
    }
}

}  // namespace

SlotPosition slotPosition(int halfHour) {
    if (halfHour <= 11) return SlotPosition{10 + halfHour, 7};
    return SlotPosition{halfHour - 1, 46};
}

bool dayPanelChanges(const CalendarState& state, const AppointmentBook& book) {
    return state.redrawPanel == 1 || dayHasAppointments(book, state.previousDay) ||
           dayHasAppointments(book, state.day);
}

void showDayPanel(CalendarState& state, const AppointmentBook& book, ScreenLayer& screen) {
    if (!dayPanelChanges(state, book)) return;
    state.halfHour = 1;
    state.redrawPanel = 0;
    drawDayPanel(state, book, screen);
}

void moveHourBar(CalendarState& state, const AppointmentBook& book, ScreenLayer& screen) {
    // 23 is where the bar wraps back to 8:00.
    ++state.halfHour;
    if (state.halfHour > SLOTS_PER_DAY || state.halfHour < 1) state.halfHour = 1;
    drawHourBar(state, book, screen);
}

void drawDayPanel(const CalendarState& state, const AppointmentBook& book, ScreenLayer& screen) {
    screen.setCursor(PANEL_TOP_ROW, 1);
    screen.clearToEndOfScreen();

    for (int row = 11; row <= 21; ++row) {
        int left = row - PANEL_TOP_ROW;
        int right = left + 11;
        screen.setCursor(row, LEFT_LABEL_COLUMN);
        screen.printText("%s", TIME_LABELS[left]);
        screen.setCursor(row, slotPosition(left).column);
        writeSlotText(slotOf(book, state.day, left), screen);
        screen.setCursor(row, RIGHT_LABEL_COLUMN);
        screen.printText("%s", TIME_LABELS[right]);
        screen.setCursor(row, slotPosition(right).column);
        writeSlotText(slotOf(book, state.day, right), screen);
    }

    screen.setCursor(23, 1);
    screen.printText("<F1> Last Month  <F3> Today  <F5> Note Pad  <DEL> Delete");
    screen.printText("  <CURSOR> Move Date");
    screen.setCursor(24, 1);
    screen.printText("<F2> Next Month  <F4> Print  <F10> Quit     <INS> Insert");
    screen.printText("  <SPACEBAR> Move Hour");

    drawHourBar(state, book, screen);
}

void drawHourBar(const CalendarState& state, const AppointmentBook& book, ScreenLayer& screen) {
    if (state.halfHour < 1 || state.halfHour > SLOTS_PER_DAY) return;
    int current = state.halfHour;
    int previous = current == 1 ? SLOTS_PER_DAY : current - 1;

    int cursorRow = screen.cursorRow();
    int cursorColumn = screen.cursorColumn();
    paintSlot(slotOf(book, state.day, previous), previous, ATTR_NORMAL, screen);
    paintSlot(slotOf(book, state.day, current), current, ATTR_REVERSE, screen);
    screen.currentAttribute = ATTR_NORMAL;
    screen.setCursor(cursorRow, cursorColumn);
}

void cursorToHourBar(const CalendarState& state, ScreenLayer& screen) {
    if (state.halfHour < 1 || state.halfHour > SLOTS_PER_DAY) return;
    SlotPosition at = slotPosition(state.halfHour);
    screen.setCursor(at.row, at.column);
}

}  // namespace varnolik
