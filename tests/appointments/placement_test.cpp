// The placing rule for events from outside: which slot of its day an event takes, what goes
// before its text, and why it cannot go in.
#include "appointments/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolik::testing {
namespace {

// A valid date for the cases about times and free slots; the two cases outside the calendar bring
// their own.
constexpr Date DAY{2026, 3, 10};

EventStart at(int hour, int minute) { return EventStart{DAY, false, ClockTime{hour, minute}}; }
EventStart allDay() { return EventStart{DAY, true, ClockTime{}}; }

// Half-hours count from 1 at 8:00, so a mark at 3 stands for 9:00. Half-hours without a mark stay
// free.
DayView dayWith(std::vector<std::pair<int, DaySlot>> marks) {
    DayView view{};
    view.fill(DaySlot::Free);
    for (auto [halfHour, state] : marks) view[halfHour] = state;
    return view;
}

// Taken means in use by some other text, so there is neither a free slot nor one that holds the
// event.
DayView fullDay() {
    DayView view{};
    view.fill(DaySlot::Taken);
    return view;
}

// A start from 8:00 to 18:59 belongs to one half-hour: 13:30 is (13 - 8) * 2 + 1 + 1 = 12. If that
// one is taken, the event is refused, not moved to a free slot. Other times and all-day events
// search the day, preferring a slot that holds the event, then one that held it, then the first
// free one. The prefix is empty only when the slot's own start already tells the time.
TEST(Placement, EachStartFindsItsSlotAndItsPrefix) {
    using Outcome = Placement::Outcome;
    struct Case {
        const char* name;
        EventStart start;
        DayView day;
        Outcome outcome;
        // 0 when the event gets no half-hour at all. A taken half-hour is still named, so 9:00
        // gives 3 in both outcomes.
        int halfHour;
        DaySlot found;
        const char* prefix;
    } cases[] = {
        {"8:00, the first slot", at(8, 0), dayWith({}), Outcome::Placed, 1, DaySlot::Free, ""},
        {"10:15 in the 10:00 slot, its time written", at(10, 15), dayWith({}), Outcome::Placed, 5,
         DaySlot::Free, "10:15 "},
        {"13:30 on its half-hour", at(13, 30), dayWith({}), Outcome::Placed, 12, DaySlot::Free, ""},
        {"18:59, the last slot", at(18, 59), dayWith({}), Outcome::Placed, 22, DaySlot::Free, "18:59 "},
        {"19:00, past the slots: the first free", at(19, 0), dayWith({{1, DaySlot::Taken}}), Outcome::Placed,
         2, DaySlot::Free, "19:00 "},
        {"19:30, the first free", at(19, 30), dayWith({}), Outcome::Placed, 1, DaySlot::Free, "19:30 "},
        {"7:00, before the slots", at(7, 0), dayWith({{1, DaySlot::Taken}, {2, DaySlot::Taken}}),
         Outcome::Placed, 3, DaySlot::Free, "7:00 "},
        {"0:05 just after midnight", at(0, 5), dayWith({}), Outcome::Placed, 1, DaySlot::Free, "0:05 "},
        {"all day, the first free", allDay(), dayWith({{1, DaySlot::Taken}}), Outcome::Placed, 2,
         DaySlot::Free, "All day "},
        {"all day on a full day", allDay(), fullDay(), Outcome::DayFull, 0, DaySlot::Free, "All day "},
        {"19:30 on a full day", at(19, 30), fullDay(), Outcome::DayFull, 0, DaySlot::Free, "19:30 "},
        {"9:00 with its half-hour taken", at(9, 0), dayWith({{3, DaySlot::Taken}}), Outcome::Taken, 3,
         DaySlot::Taken, ""},
        {"9:00 on a full day: its own half-hour, taken", at(9, 0), fullDay(), Outcome::Taken, 3,
         DaySlot::Taken, ""},
        {"9:00 where its slot holds it already", at(9, 0), dayWith({{3, DaySlot::Holds}}), Outcome::Placed, 3,
         DaySlot::Holds, ""},
        {"9:00 where its slot held it", at(9, 0), dayWith({{3, DaySlot::Held}}), Outcome::Placed, 3,
         DaySlot::Held, ""},
        {"all day: a slot that holds it before a free one", allDay(), dayWith({{7, DaySlot::Holds}}),
         Outcome::Placed, 7, DaySlot::Holds, "All day "},
        {"all day: one that holds it before one that held it", allDay(),
         dayWith({{4, DaySlot::Held}, {9, DaySlot::Holds}}), Outcome::Placed, 9, DaySlot::Holds, "All day "},
        {"all day: one that held it before a free one", allDay(), dayWith({{4, DaySlot::Held}}),
         Outcome::Placed, 4, DaySlot::Held, "All day "},
        {"all day, a full day that holds it", allDay(),
         [] {
             DayView view = fullDay();
             // The match sits in the last half-hour, so the search must go through the whole day
             // before it may answer that the day is full.
             view[22] = DaySlot::Holds;
             return view;
         }(),
         Outcome::Placed, 22, DaySlot::Holds, "All day "},
        {"a date the calendar does not have", EventStart{Date{2026, 2, 29}, false, ClockTime{9, 0}},
         dayWith({}), Outcome::OutsideCalendar, 0, DaySlot::Free, ""},
        {"a year past the calendar's", EventStart{Date{10000, 1, 1}, true, ClockTime{}}, dayWith({}),
         Outcome::OutsideCalendar, 0, DaySlot::Free, "All day "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placement placed = placeEvent(c.start, c.day);
        EXPECT_EQ(placed.outcome, c.outcome);
        // The date comes back as it was given, even when the calendar does not have it, as with 29
        // February 2026.
        EXPECT_EQ(placed.at.date, c.start.date);
        EXPECT_EQ(placed.at.halfHour, c.halfHour);
        // With a full day or a date outside the calendar no slot was found, so the Free in those
        // rows is only a filler and is not compared.
        if (c.outcome == Outcome::Placed || c.outcome == Outcome::Taken) {
            EXPECT_EQ(placed.found, c.found);
        }
        // Checked for refused events too: an all-day event on a full day still carries "All day ".
        EXPECT_EQ(placed.prefix, c.prefix);
    }
}

// The other text begins with "Lunch" as well, so a comparison of the beginning alone would wrongly
// report half-hour 2 as holding the event. Both texts are padded to the slot width, the form in
// which a slot keeps them.
TEST(Placement, TheBookDayShowsWhichSlotsHoldTheText) {
    AppointmentBook book;
    std::string lunch = "Lunch";
    lunch.resize(SLOT_TEXT_WIDTH, ' ');
    std::string other = "Lunch with Ann";
    other.resize(SLOT_TEXT_WIDTH, ' ');
    // The span points into the string and copies nothing, so the string must outlive it; lunch and
    // other live until the end of the test.
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    putSlot(book, 10, 2, bytes(other));
    putSlot(book, 10, 5, bytes(lunch));
    putSlot(book, 11, 1, bytes(lunch));  // another day's
    DayView view = dayViewOf(book, 10, bytes(lunch));
    for (int h = 1; h <= SLOTS_PER_DAY; ++h) {
        SCOPED_TRACE(h);
        // Half-hour 1 must come out free: the same text stands there on day 11, and a view that
        // mixed up the days would show it as Holds.
        EXPECT_EQ(view[h], h == 2 ? DaySlot::Taken : h == 5 ? DaySlot::Holds : DaySlot::Free);
    }
}

}  // namespace
}  // namespace varnolik::testing
