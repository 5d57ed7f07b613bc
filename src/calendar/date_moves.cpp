// The cursor keys wrap within the month: Up from the first week lands on the same weekday in
// the last week, Down from the last week on the same weekday in the first.
#include "calendar/date_moves.h"

#include "calendar/dates.h"

namespace varnolik {

std::int16_t dayAfterRight(std::int16_t day, std::int16_t length) {
    return day + 1 > length ? std::int16_t{1} : static_cast<std::int16_t>(day + 1);
}

std::int16_t dayAfterLeft(std::int16_t day, std::int16_t length) {
    return day - 1 < 1 ? length : static_cast<std::int16_t>(day - 1);
}

std::int16_t dayAfterUp(std::int16_t day, std::int16_t length) {
    if (day - 7 >= 1) return static_cast<std::int16_t>(day - 7);
    return static_cast<std::int16_t>(day + 7 * ((length - day) / 7));
}

std::int16_t dayAfterDown(std::int16_t day, std::int16_t length) {
    if (day + 7 <= length) return static_cast<std::int16_t>(day + 7);
    return static_cast<std::int16_t>((day - 1) % 7 + 1);
}

bool monthStepAllowed(const CalendarState& state, int delta) {
    if (delta < 0) return !(state.month == 1 && state.year <= FIRST_YEAR);
    return !(state.month == 12 && state.year >= LAST_YEAR);
}

void stepMonth(CalendarState& state, int delta) {
    int month = state.month + delta;
    int year = state.year;
    if (month < 1) {
        month = 12;
        --year;
    } else if (month > 12) {
        month = 1;
        ++year;
    }
    state.month = static_cast<std::int16_t>(month);
    state.year = static_cast<std::int16_t>(year);
    state.halfHour = 1;
    std::int16_t length = daysInMonth(state.month, state.year);
    if (state.day > length) state.day = length;
}

}  // namespace varnolik
