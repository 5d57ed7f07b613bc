// The one placing rule for events that come from outside: the slots' hours run from 8:00 to
// the half-hour that ends at 19:00, and an event that starts outside them, or lasts the whole
// day, takes a free slot and says its start in its text.
#include "appointments/placement.h"

#include <algorithm>

namespace varnolik {

namespace {

constexpr int FIRST_TIMED_MINUTE = 8 * 60;       // 8:00, the first slot
// 18:59 rather than 18:30, so that a start inside the last half-hour still counts as timed.
constexpr int LAST_TIMED_MINUTE = 18 * 60 + 59;  // 18:59, within the last slot (18:30)

}  // namespace

// Rounds down to the half-hour that holds the start: 10:15 is minute 615, and (615 - 480) / 30 + 1
// = 5, the 10:00 slot. 18:59 gives 659 / 30 + 1 = 22, the last one.
int ownHalfHour(const EventStart& start) {
    if (start.allDay) return 0;
    int minutes = minutesOf(start.time);
    if (minutes < FIRST_TIMED_MINUTE || minutes > LAST_TIMED_MINUTE) return 0;
    return (minutes - FIRST_TIMED_MINUTE) / 30 + 1;
}

std::string startPrefix(const EventStart& start) {
    if (start.allDay) return "All day ";
    // Both tests are needed: 19:30 lies on a half-hour but has no slot of its own, so its text
    // must still carry the time.
    if (ownHalfHour(start) != 0 && start.time.minute % 30 == 0) return "";
    return clockText(start.time) + ' ';
}

DayView dayViewOf(const AppointmentBook& book, int day, std::span<const std::uint8_t> text) {
    DayView view{};
    for (int h = 1; h <= SLOTS_PER_DAY; ++h) {
        const AppointmentSlot& slot = slotAt(book, day, h);
        if (!slot.inUse()) {
            view[h] = DaySlot::Free;
            continue;
        }
        // Only a text of the full slot width can match, so the caller passes it already padded
        // with its prefix in place. A shorter one leaves each slot in use as Taken.
        bool same = text.size() == SLOT_TEXT_WIDTH;
        for (std::size_t i = 0; same && i < text.size(); ++i) same = slot.text(i + 1) == text[i];
        view[h] = same ? DaySlot::Holds : DaySlot::Taken;
    }
    return view;
}

Placement placeEvent(const EventStart& start, const DayView& day) {
    Placement placement;
    placement.at = SlotRef{start.date, 0};
    placement.prefix = startPrefix(start);
    // The date and prefix are filled in before this return, so a refused placement still tells the
    // caller which start it was.
    if (!isCalendarDate(start.date)) {
        placement.outcome = Placement::Outcome::OutsideCalendar;
        return placement;
    }
    // A timed event never moves elsewhere: when its half-hour is Taken the outcome says so and
    // names that slot, even if others are free.
    if (int own = ownHalfHour(start); own != 0) {
        placement.at.halfHour = own;
        placement.found = day[own];
        if (day[own] == DaySlot::Taken) placement.outcome = Placement::Outcome::Taken;
        return placement;
    }
    // The whole day is searched for one state before the next is tried. An event already in slot 9
    // stays there although slot 2 is free, so placing it again makes no second copy.
    for (DaySlot wanted : {DaySlot::Holds, DaySlot::Held, DaySlot::Free}) {
        auto first = std::find(day.begin() + 1, day.end(), wanted);
        if (first != day.end()) {
            placement.at.halfHour = static_cast<int>(first - day.begin());
            placement.found = wanted;
            return placement;
        }
    }
    placement.outcome = Placement::Outcome::DayFull;
    return placement;
}

LaterDays laterDaysOf(const Date& first, const Date& last) {
    LaterDays days;
    Date day = first;
    // n is the number of the day about to be added, the first day being 1. Thirty-one days give 30
    // copies; a 32nd drops them all. A last day on or before the first gives none, and the
    // calendar's end stops the count.
    for (int n = 2; day < last && day < LAST_DATE; ++n) {
        if (n > MOST_DAYS_SHOWN) {
            days.copies.clear();
            days.tooLong = true;
            break;
        }
        day = nextDay(day);
        days.copies.push_back(EventStart{day, true, ClockTime{}});
    }
    return days;
}

namespace {

constexpr std::string_view LATER_DAY_MARK = "+day";

}  // namespace

std::string laterDayId(std::string_view id, int nth) {
    std::string out(id);
    out += LATER_DAY_MARK;
    out += std::to_string(nth);
    return out;
}

bool isLaterDayId(std::string_view id) { return id.find(LATER_DAY_MARK) != std::string_view::npos; }

}  // namespace varnolik
