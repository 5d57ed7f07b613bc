// The selected date and the few values every part of the calendar view shares. All fields
// are 16-bit as the files and screens expect; every field is 0 until start-up sets it.
#pragma once

#include <cstdint>

namespace varnolik {

struct CalendarState {
    std::int16_t day = 0;
    std::int16_t month = 0;
    std::int16_t year = 0;
    std::int16_t todayDay = 0;
    std::int16_t todayMonth = 0;
    std::int16_t todayYear = 0;
    std::int16_t halfHour = 0;      // 1..22, 1 = 8:00
    std::int16_t weekday = 0;       // of the selected date, 0 = Sunday
    std::int16_t firstWeekday = 0;  // of the shown month's 1st
    std::int16_t redrawPanel = 0;
    std::int16_t previousDay = 0;
};

}  // namespace varnolik
