// An appointment's start as every command reads it, the slot edits that keep the day flags, and
// the agenda over a directory of month files.
#include "appointments/slot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/agenda.h"
#include "appointments/month_file.h"
#include "temp_dir.h"
#include "text/record_text.h"

namespace varnolik::testing {
namespace {

// Only a view of the characters, so the text must outlive the span. The string literals passed
// here do.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A time counts only if it is valid and a space or the end of the text follows; otherwise the
// slot's own start applies, as for "24:00 Late". Half-hour 13 starts at 14:00, so "2:15" there is
// 14:15, while in half-hour 14, from 14:30, it stays 2:15 at night.
TEST(AppointmentStart, ReadsTheTimeOrAllDayATextBeginsWith) {
    struct Case {
        int halfHour;
        const char* text;
        StartKind kind;
        int hour, minute;
        // The offset at which the appointment's own words begin, past the time and its space: 6
        // after "19:30 ", 5 after "7:00 ". With nothing behind the time it is the length of the
        // text, as for "10:15".
        std::size_t textFrom;
    } cases[] = {
        {1, "Dentist", StartKind::HalfHour, 8, 0, 0},
        {22, "Train home", StartKind::HalfHour, 18, 30, 0},
        {1, "19:30 Dinner", StartKind::ExactTime, 19, 30, 6},
        {1, "7:00 Early run", StartKind::ExactTime, 7, 0, 5},
        {13, "2:15 call", StartKind::ExactTime, 14, 15, 5},  // within the 2:00 slot as its label reads
        {1, "2:15 call", StartKind::ExactTime, 2, 15, 5},    // elsewhere a 24-hour time
        {14, "2:15 call", StartKind::ExactTime, 2, 15, 5},   // 14:15 is not within 2:30..2:59
        {22, "6:45 Gym", StartKind::ExactTime, 18, 45, 5},
        {3, "9:10 Standup", StartKind::ExactTime, 9, 10, 5},
        {1, "10:15", StartKind::ExactTime, 10, 15, 5},
        {1, "All day Neujahr", StartKind::AllDay, 0, 0, 8},
        {5, "All day", StartKind::AllDay, 0, 0, 7},
        {1, "All days off", StartKind::HalfHour, 8, 0, 0},
        {1, "all day Neujahr", StartKind::HalfHour, 8, 0, 0},
        {1, "24:00 Late", StartKind::HalfHour, 8, 0, 0},
        {1, "10:15Standup", StartKind::HalfHour, 8, 0, 0},
        {2, "123:00", StartKind::HalfHour, 8, 30, 0},
        {1, "", StartKind::HalfHour, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in half-hour " + std::to_string(c.halfHour));
        AppointmentStart start = appointmentStart(c.halfHour, bytesOf(c.text));
        EXPECT_EQ(start.kind, c.kind);
        // An all-day start has no time to compare; the zeros in those rows are fillers.
        if (c.kind != StartKind::AllDay) {
            EXPECT_EQ(start.time, (ClockTime{c.hour, c.minute}));
        }
        EXPECT_EQ(start.textFrom, c.textFrom);
    }
}

TEST(SlotEdits, TheDayFlagFollowsTheDaysSlots) {
    AppointmentBook book;
    clearBook(book);
    clearDayFlags(book);
    putSlot(book, 3, 5, bytesOf("Lunch"));
    putSlot(book, 3, 7, bytesOf("Call"));
    EXPECT_TRUE(slotAt(book, 3, 5).inUse());
    EXPECT_EQ(shownTextUtf8(slotAt(book, 3, 5)), "Lunch");
    EXPECT_EQ(book.dayHasAppointments[3], 1);
    eraseSlot(book, 3, 5);
    // Half-hour 7 is still in use, so erasing 5 must leave the flag set. Only the erase that
    // empties the day may clear it.
    EXPECT_EQ(book.dayHasAppointments[3], 1);
    eraseSlot(book, 3, 7);
    EXPECT_EQ(book.dayHasAppointments[3], 0);
    EXPECT_FALSE(slotAt(book, 3, 7).inUse());
}

TEST(Agenda, ReadsTheDaysOfARangeFromTheMonthsThatHaveFiles) {
    TempDir dir;
    // Loads the month before adding to it, so the second October save keeps the first one's
    // "Board". The lambda returns nothing because a fatal gtest assertion needs a void function; a
    // failure here leaves the lambda, not the test.
    auto save = [&](Month month, int day, int halfHour, std::string_view text) {
        AppointmentBook book;
        loadMonth(month, book, dir.data());
        putSlot(book, day, halfHour, bytesOf(text));
        ASSERT_TRUE(saveMonth(month, book, dir.data()).ok);
    };
    save(Month{1988, 9}, 30, 2, "Dentist");
    save(Month{1988, 10}, 1, 1, "Board");
    save(Month{1988, 10}, 3, 1, "Later");
    // A directory under a month file's name cannot be read as a file, so December must be reported
    // as unreadable. November has no file at all and is not reported.
    std::filesystem::create_directory(dir.path() / "Dec88apt.dat");
    std::ofstream(dir.path() / "Jan1988apt.dat") << "no month's file";

    // Both ends of the range count: the appointment on 30 September, its first day, is expected.
    Agenda agenda = readAgenda(dir.data(), Date{1988, 9, 30}, Date{1988, 12, 31});
    ASSERT_TRUE(agenda.listed);
    // Fatal on purpose, since the lines below index into the list.
    ASSERT_EQ(agenda.slots.size(), 3u);
    EXPECT_EQ(agenda.slots[0].at, (SlotRef{Date{1988, 9, 30}, 2}));
    EXPECT_EQ(agenda.slots[2].at, (SlotRef{Date{1988, 10, 3}, 1}));
    EXPECT_EQ(shownTextUtf8(agenda.slots[1].text), "Board");
    ASSERT_EQ(agenda.unreadable.size(), 1u);
    EXPECT_EQ(agenda.unreadable[0].month, (Month{1988, 12}));

    // The range covers two days. "Board" on the 1st lies in the same month file and must still be
    // left out.
    Agenda oneDay = readAgenda(dir.data(), Date{1988, 10, 2}, Date{1988, 10, 3});
    ASSERT_EQ(oneDay.slots.size(), 1u);
    EXPECT_EQ(shownTextUtf8(oneDay.slots[0].text), "Later");
}

// A day only a file can hold (30 February) is kept apart from the month's days; a long range
// is handed over a month at a time, each month alone, and an unreadable file gives its reason.
TEST(Agenda, KeepsDaysTheMonthLacksApartAndHandsOverAMonthAtATime) {
    TempDir dir;
    AppointmentBook book;
    loadMonth(Month{1988, 2}, book, dir.data());
    putSlot(book, 29, 1, bytesOf("Leap"));
    // The book has room for a day 30 whatever the month, so the slot is stored and saved like any
    // other; it becomes slot (30 - 1) * 22 + 3 = 641.
    putSlot(book, 30, 3, bytesOf("Ghost"));
    ASSERT_TRUE(saveMonth(Month{1988, 2}, book, dir.data()).ok);
    // The book still holds February's slots, so April is loaded into it before its own appointment
    // goes in.
    loadMonth(Month{1988, 4}, book, dir.data());
    putSlot(book, 1, 1, bytesOf("April"));
    ASSERT_TRUE(saveMonth(Month{1988, 4}, book, dir.data()).ok);
    std::filesystem::create_directory(dir.path() / "Mar88apt.dat");

    Agenda whole = readAgenda(dir.data(), Date{1988, 2, 29}, Date{1988, 4, 1});
    ASSERT_EQ(whole.slots.size(), 2u);
    EXPECT_EQ(whole.slots[0].at, (SlotRef{Date{1988, 2, 29}, 1}));
    EXPECT_EQ(whole.slots[1].at, (SlotRef{Date{1988, 4, 1}, 1}));
    ASSERT_EQ(whole.outsideMonth.size(), 1u);
    // The entry keeps the date as the file has it, 30 February, and is not moved on to 1 March.
    EXPECT_EQ(whole.outsideMonth[0].at, (SlotRef{Date{1988, 2, 30}, 3}));
    ASSERT_EQ(whole.unreadable.size(), 1u);
    EXPECT_EQ(whole.unreadable[0].fileName, "Mar88apt.dat");
    EXPECT_EQ(whole.unreadable[0].reason, "Is a directory");

    std::vector<Month> handed;
    std::vector<SlotRef> slots;
    // The callback runs once for each month of the range. Its assertion leaves only the callback
    // when it fails, so the lists compared afterwards would then lack that month.
    Agenda listing =
        readAgendaByMonth(dir.data(), Date{1988, 2, 29}, Date{1988, 4, 1}, [&](const Agenda& month) {
            ASSERT_EQ(month.months.size(), 1u);
            handed.push_back(month.months[0]);
            for (const SlotEntry& slot : month.slots) slots.push_back(slot.at);
        });
    // March is handed over too, although its file could not be read.
    EXPECT_EQ(handed, (std::vector<Month>{{1988, 2}, {1988, 3}, {1988, 4}}));
    EXPECT_EQ(slots, (std::vector<SlotRef>{whole.slots[0].at, whole.slots[1].at}));
    // The slots went to the callback and are not gathered again in the result, which still lists
    // the months and the unreadable file.
    EXPECT_TRUE(listing.slots.empty());
    EXPECT_EQ(listing.months, whole.months);
    EXPECT_EQ(listing.unreadable.size(), 1u);
}

}  // namespace
}  // namespace varnolik::testing
