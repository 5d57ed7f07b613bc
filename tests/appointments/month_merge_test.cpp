// The merge of a month both the calendar and another program changed, as a table: each case a
// few slots of the file as read (base), as the other program left it and as the calendar holds
// it, and the month that comes out, with the conflicts.
#include "appointments/month_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "appointment_test_support.h"

namespace varnolik {
namespace {

using testing::padded;
using testing::slotText;

using Slots = std::map<int, std::string>;

// Clears the slots and the day flags before filling in, so that only the slots named in the map
// are in use. The slots are written directly, so the day flags are set here by hand.
AppointmentBook bookOf(const Slots& slots) {
    AppointmentBook book;
    clearBook(book);
    clearDayFlags(book);
    for (const auto& [slot, text] : slots) {
        book.slots[slot].flag() = SLOT_IN_USE;
        std::string full = padded(text);
        // text() counts from 1 and the string from 0. The loop copies the whole slot width, so the
        // text has to be padded to that width first.
        for (std::size_t i = 1; i <= SLOT_TEXT_WIDTH; ++i)
            book.slots[slot].text(i) = static_cast<std::uint8_t>(full[i - 1]);
        // Slots are numbered from 1 through the whole month, 22 to a day: slot 22 gives 21 / 22 +
        // 1 = day 1, and slot 23 gives 22 / 22 + 1 = day 2.
        book.dayHasAppointments[(slot - 1) / SLOTS_PER_DAY + 1] = 1;
    }
    return book;
}

// Free slots are left out, so a removed appointment shows up as a missing key when the maps are
// compared.
Slots slotsOf(const AppointmentBook& book) {
    Slots slots;
    for (int s = 1; s <= BOOK_SLOTS; ++s) {
        if (book.slots[s].inUse()) slots[s] = slotText(book, s);
    }
    return slots;
}

// The table writes its texts short, while a slot gives its text back at full width; padding the
// expected side lets the two maps compare equal.
Slots paddedSlots(const Slots& slots) {
    Slots out;
    for (const auto& [slot, text] : slots) out[slot] = padded(text);
    return out;
}

// Day 2 gives slots 23 to 44 with the texts "slot 1" to "slot 22", so no slot of that day is free.
Slots fullDay(int day, const std::string& text) {
    Slots slots;
    for (int h = 1; h <= SLOTS_PER_DAY; ++h) slots[(day - 1) * SLOTS_PER_DAY + h] = text + std::to_string(h);
    return slots;
}

// Takes the map by value, so the change is made to a copy. A slot already in the map gets the new
// text.
Slots with(Slots slots, int slot, const std::string& text) {
    slots[slot] = text;
    return slots;
}

TEST(MonthMerge, SlotBySlotAgainstTheFileAsRead) {
    struct Case {
        const char* name;
        Slots base, theirs, ours, merged;
        // A second number of 0 means the day had no free slot, so the other text was not put into
        // the book.
        std::vector<std::pair<int, int>> conflicts;  // slot, moved to
    };
    // Slot 23 is the first of day 2. In the case that cuts the text it holds "y", so the other
    // text goes to 24, and "Conflict: " takes 10 of the 32 characters, leaving 22 for the text.
    const Case cases[] = {
        {"nothing changed", {{5, "Dentist"}}, {{5, "Dentist"}}, {{5, "Dentist"}}, {{5, "Dentist"}}, {}},
        {"only theirs: a new slot comes in",
         {},
         {{5, "Dentist"}},
         {{30, "Lunch"}},
         {{5, "Dentist"}, {30, "Lunch"}},
         {}},
        {"only theirs: a removal comes in",
         {{5, "Dentist"}, {6, "Tea"}},
         {{6, "Tea"}},
         {{5, "Dentist"}, {6, "Tea"}},
         {{6, "Tea"}},
         {}},
        {"only ours: kept",
         {{5, "Dentist"}},
         {{5, "Dentist"}},
         {{5, "Dentist at 9"}},
         {{5, "Dentist at 9"}},
         {}},
        {"both the same change", {}, {{5, "Dentist"}}, {{5, "Dentist"}}, {{5, "Dentist"}}, {}},
        {"both changed: ours stays, theirs to the day's first free slot",
         {{4, "Early"}, {5, "Dentist"}},
         {{4, "Early"}, {5, "Dentist moved"}},
         {{4, "Early"}, {5, "Dentist at 9"}},
         {{1, "Conflict: Dentist moved"}, {4, "Early"}, {5, "Dentist at 9"}},
         {{5, 1}}},
        {"a slot theirs filled is not free for a conflict",
         {{5, "Dentist"}},
         {{1, "Theirs at 8"}, {5, "Dentist moved"}},
         {{5, "Dentist at 9"}},
         {{1, "Theirs at 8"}, {2, "Conflict: Dentist moved"}, {5, "Dentist at 9"}},
         {{5, 2}}},
        {"ours removed, theirs changed: their text stays, as a conflict",
         {{5, "Dentist"}},
         {{5, "Dentist moved"}},
         {},
         {{1, "Conflict: Dentist moved"}},
         {{5, 1}}},
        {"theirs removed, ours changed: ours stays",
         {{5, "Dentist"}},
         {},
         {{5, "Dentist at 9"}},
         {{5, "Dentist at 9"}},
         {}},
        {"the conflict text is cut to the slot",
         {{23, "x"}},
         {{23, "A text of thirty-two characters!"}},
         {{23, "y"}},
         {{23, "y"}, {24, "Conflict: A text of thirty-two c"}},
         {{23, 24}}},
        {"a full day hands the other text back",
         fullDay(2, "slot "),
         with(fullDay(2, "slot "), 30, "theirs"),
         with(fullDay(2, "slot "), 30, "ours"),
         with(fullDay(2, "slot "), 30, "ours"),
         {{30, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppointmentBook base = bookOf(c.base);
        AppointmentBook theirs = bookOf(c.theirs);
        AppointmentBook ours = bookOf(c.ours);
        // The merge writes its result into ours, which is both an input and the merged month; the
        // checks below therefore read ours.
        std::vector<SlotConflict> conflicts = mergeMonth(base, theirs, ours);
        EXPECT_EQ(slotsOf(ours), paddedSlots(c.merged));
        std::vector<std::pair<int, int>> found;
        for (const SlotConflict& conflict : conflicts) found.emplace_back(conflict.number, conflict.movedTo);
        EXPECT_EQ(found, c.conflicts);
        // The merge has to keep the day flags in step with the slots it fills. Where ours starts
        // empty and their changed text comes in as a conflict in slot 1, the flag of day 1 must go
        // from 0 to 1.
        for (int day = 1; day <= BOOK_DAYS; ++day) {
            bool any = false;
            for (const auto& [slot, text] : c.merged) any = any || (slot - 1) / SLOTS_PER_DAY + 1 == day;
            EXPECT_EQ(ours.dayHasAppointments[day], any ? 1 : 0) << "day " << day;
        }
    }
}

}  // namespace
}  // namespace varnolik
