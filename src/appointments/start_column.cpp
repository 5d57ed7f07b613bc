// The start column and the order of a day's lines, both from appointmentStart alone, so that
// list, search and remind never read a start a second way.
#include "appointments/start_column.h"

#include <algorithm>

#include "text/record_text.h"

namespace varnolik {

std::string startColumn(const AppointmentStart& start) {
    if (start.kind == StartKind::AllDay) return "All day";
    std::string time = clockText(start.time);
    return time.size() < 5 ? " " + time : time;
}

ShownAppointment shownAppointment(const SlotEntry& slot) {
    std::span<const std::uint8_t> shown = shownText(slot.text);
    AppointmentStart start = appointmentStart(slot.at.halfHour, shown);
    return ShownAppointment{start, shown.subspan(std::min(start.textFrom, shown.size()))};
}

void orderByStart(std::vector<SlotEntry>& slots) {
    // All day sorts before 0:00.
    auto key = [](const SlotEntry& slot) {
        AppointmentStart start = appointmentStart(slot.at.halfHour, shownText(slot.text));
        return start.kind == StartKind::AllDay ? -1 : minutesOf(start.time);
    };
    std::stable_sort(slots.begin(), slots.end(), [&key](const SlotEntry& a, const SlotEntry& b) {
        if (a.at.date != b.at.date) return a.at.date < b.at.date;
        return key(a) < key(b);
    });
}

}  // namespace varnolik
