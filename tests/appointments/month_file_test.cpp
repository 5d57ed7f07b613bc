// The month file: its names, what a load makes of odd files, and what a save writes back.
#include "appointments/month_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <set>

#include "appointment_test_support.h"
#include "calendar/dates.h"

namespace varnolik::testing {
namespace {

// Years 1900 to 1999 keep their last two digits; other years are padded to four, so 800 becomes
// 0800. That keeps January 1926 (Jan26) and January 2026 (Jan2026) in separate files.
TEST(MonthFileName, TwoDigitsForTheTwentiethCenturyFourOtherwise) {
    struct Case {
        int month, year;
        const char* name;
    } cases[] = {
        {1, 1988, "Jan88apt.dat"},   {12, 1999, "Dec99apt.dat"},   {9, 1900, "Sep00apt.dat"},
        {1, 2000, "Jan2000apt.dat"}, {1, 2026, "Jan2026apt.dat"},  {3, 800, "Mar0800apt.dat"},
        {6, 1, "Jun0001apt.dat"},    {12, 9999, "Dec9999apt.dat"}, {1, 1926, "Jan26apt.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monthFileName(monthOf(dateState(1, c.month, c.year))), c.name);
    }
}

// MONTH_NAMES is indexed by month number from 1, so the loop runs from 1 to 12. The rest of the
// name is the same each time, because 1950 gives the two digits 50.
TEST(MonthFileName, StartsWithTheMonthNamesFirstThreeLetters) {
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        std::string name = monthFileName(monthOf(dateState(1, month, 1950)));
        EXPECT_EQ(name.substr(0, 3), std::string(MONTH_NAMES[month].data(), 3));
        EXPECT_EQ(name.substr(3), "50apt.dat");
    }
}

// Checks every slot and day flag of the book against the slots that should be in use.
void expectBookHolds(const AppointmentBook& book, const std::map<int, std::string>& inUse) {
    // Days follow from slot numbers, both counted from 1. With 22 slots a day, slot 22 gives 21 /
    // 22 + 1 = day 1, and slot 23 gives 22 / 22 + 1 = day 2.
    std::set<int> days;
    for (const auto& [slot, text] : inUse) days.insert((slot - 1) / SLOTS_PER_DAY + 1);
    for (int slot = 1; slot <= BOOK_SLOTS; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const AppointmentSlot& record = book.slots[slot];
        // The byte after the text is 13 in free slots as well as used ones. A failed ASSERT here
        // leaves only this helper: the later slots and the day flags go unchecked, but the calling
        // test carries on.
        ASSERT_EQ(record.bytes[SLOT_TEXT_WIDTH + 1], 13);
        auto expected = inUse.find(slot);
        // A slot missing from the map must be wholly free, with a blank flag (32) and blank text,
        // so nothing from a skipped record may linger in it.
        if (expected == inUse.end()) {
            ASSERT_EQ(record.flag(), 32);
            ASSERT_EQ(slotText(book, slot), padded(""));
        } else {
            ASSERT_EQ(record.flag(), SLOT_IN_USE);
            ASSERT_EQ(describeBytes(bytesOf(slotText(book, slot))), describeBytes(bytesOf(expected->second)));
        }
    }
    for (int day = 1; day <= BOOK_DAYS; ++day) {
        EXPECT_EQ(book.dayHasAppointments[day], days.count(day) ? 1 : 0) << "day " << day;
    }
    // Slots count from 1, so entry 0 belongs to no half-hour and its bytes must stay zero whatever
    // a file contains.
    for (std::uint8_t byte : book.slots[0].bytes) EXPECT_EQ(byte, 0) << "slot 0 was touched";
}

struct LoadCase {
    const char* fixture;
    std::map<int, std::string> inUse;  // slot -> its 32 text bytes after the load
    // GoogleTest finds this by argument lookup and prints the fixture's name when a case fails,
    // instead of a dump of the struct.
    friend void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.fixture; }
};

class MonthFileLoad : public ::testing::TestWithParam<LoadCase> {};

// Each fixture is put under the name of September 1988, loaded, checked and saved again. The map
// of expected slots serves twice: for the book in memory and for the bytes written back.
TEST_P(MonthFileLoad, LoadsWhatTheFileHoldsAndSavesItBackAscending) {
    const LoadCase& c = GetParam();
    TempDir dir;
    dir.write("Sep88apt.dat", fixtureBytes(c.fixture));
    CalendarState state = dateState(1, 9, 1988);
    AppointmentBook book;

    loadMonth(monthOf(state), book, dir.data());
    expectBookHolds(book, c.inUse);
    EXPECT_FALSE(monthHasUnsavedChanges(book));

    // A std::map iterates by ascending key, so the expected file is in slot order however the
    // fixture was ordered. The out_of_order case must come back as slots 1, 23, 682.
    Bytes expected;
    for (const auto& [slot, text] : c.inUse) {
        Bytes record = record16(static_cast<std::uint16_t>(slot), text);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    // Nothing is unsaved at this point, yet the save still writes: a record cut short on loading
    // comes back as a whole one.
    WriteResult outcome = saveMonth(monthOf(state), book, dir.data());
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value()), describeBytes(expected));
    // The month's file must be the only one left, with no working copy or second spelling beside
    // it.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
    // The book stays as it was shown, with nothing unsaved.
    expectBookHolds(book, c.inUse);
    EXPECT_FALSE(monthHasUnsavedChanges(book));
}

// A text cut short keeps what was there and is filled with 0xFF: 18 bytes of "Dentist, bring the"
// plus 14 make 32. When a slot occurs twice, one record remains, holding "second version".
INSTANTIATE_TEST_SUITE_P(Fixtures, MonthFileLoad,
                         ::testing::Values(LoadCase{"empty.dat", {}},
                                           LoadCase{"cut_in_text.dat",
                                                    {{5, "Dentist, bring the" + std::string(14, '\xFF')}}},
                                           LoadCase{"stray_byte.dat", {{30, padded("Lunch with Ann")}}},
                                           LoadCase{"out_of_order.dat",
                                                    {{1, padded("First thing")},
                                                     {23, padded("Day two at 8:00")},
                                                     {682, padded("Last half-hour of the book")}}},
                                           LoadCase{"same_slot_twice.dat", {{100, padded("second version")}}},
                                           LoadCase{"end_marker.dat", {{10, padded("before the marker")}}},
                                           LoadCase{"stray_cut_slot.dat", {{22, padded("Only one at 6:30")}}},
                                           LoadCase{"last_slot.dat", {{682, padded("Day 31 at 6:30")}}}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the part from the dot on is dropped.
                             std::string name = info.param.fixture;
                             return name.substr(0, name.find('.'));
                         });

// A file that is not a month's (a text file, another program's data linked under the name) is
// shown as one that cannot be read and never replaced, even by a save with changes.
TEST(MonthFile, AFileOfOtherRecordsIsNotOursAndIsNeverReplaced) {
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"slots 0, 683 and 65534 before slot 22", fixtureBytes("bad_slot_numbers.dat")},
        {"a text file", Bytes(1750, 'x')},
        {"a whole record of slot 683 after a good one",
         [] {
             // One good record does not rescue the file. Slot 683 is one past the last slot, 682,
             // so the load must refuse everything, and slot 3 stays free too.
             Bytes bytes = record16(3, padded("Dentist"));
             Bytes bad = record16(683, padded("not ours"));
             bytes.insert(bytes.end(), bad.begin(), bad.end());
             return bytes;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("Oct88apt.dat", c.file);
        AppointmentBook book;
        loadMonth(Month{1988, 10}, book, dir.data());
        EXPECT_TRUE(book.fileUnreadable);
        EXPECT_EQ(book.readProblem, "Cannot read Oct88apt.dat: not a month file");
        expectBookHolds(book, {});
        // With no changes the save just skips writing. Setting a flag below gives it something to
        // save, and then it must report failure and still leave the file's bytes alone.
        EXPECT_FALSE(saveMonth(Month{1988, 10}, book, dir.data()).written);
        book.slots[1].flag() = SLOT_IN_USE;
        WriteResult outcome = saveMonth(Month{1988, 10}, book, dir.data());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(dir.read("Oct88apt.dat"), c.file);
    }
}

// A missing file is not a read problem, so here, unlike with an unreadable file, saving the empty
// month does write: the file then exists with no records.
TEST(MonthFile, MissingFileGivesAnEmptyMonthAndSavingItLeavesZeroBytes) {
    TempDir dir;
    CalendarState state = dateState(1, 2, 2026);
    AppointmentBook book;
    loadMonth(monthOf(state), book, dir.data());
    expectBookHolds(book, {});
    EXPECT_TRUE(saveMonth(monthOf(state), book, dir.data()).ok);
    EXPECT_EQ(dir.read("Feb2026apt.dat"), Bytes{});
    loadMonth(monthOf(state), book, dir.data());
    expectBookHolds(book, {});
}

TEST(MonthFile, SaveThenLoadPassesEveryByteThrough) {
    TempDir dir;
    CalendarState state = dateState(1, 1, 1988);
    AppointmentBook book;
    loadMonth(monthOf(state), book, dir.data());
    std::map<int, std::string> inUse;
    // These slots sit on day boundaries: 1 and 22 are the ends of day 1, 23 opens day 2, 660
    // closes day 30, and 661 and 682 are the ends of day 31. Slot 341 lies in day 16.
    for (int slot : {1, 22, 23, 341, 660, 661, 682}) {
        std::string text(SLOT_TEXT_WIDTH, ' ');
        // The pattern differs from slot to slot and covers bytes outside plain text. Slot 1 starts
        // 7, 20, 33; slot 682 starts at 4774 % 256 = 166.
        for (int i = 0; i < SLOT_TEXT_WIDTH; ++i) text[i] = static_cast<char>((slot * 7 + i * 13) % 256);
        text[3] = 13;  // only a file brings one in, and it must come back out
        // A zero ends a C string and 0x1A is the old DOS end-of-file mark, so reading or writing
        // the records as text could cut them short.
        text[4] = 0;
        text[5] = '\x1A';
        for (int i = 0; i < SLOT_TEXT_WIDTH; ++i)
            book.slots[slot].text(i + 1) = static_cast<std::uint8_t>(text[i]);
        book.slots[slot].flag() = SLOT_IN_USE;
        book.dayHasAppointments[(slot - 1) / SLOTS_PER_DAY + 1] = 1;
        inUse[slot] = text;
    }
    ASSERT_TRUE(saveMonth(monthOf(state), book, dir.data()).ok);
    // Seven records of 34 bytes: a two-byte slot number and 32 bytes of text. The flag and the
    // closing 13 are not stored.
    EXPECT_EQ(dir.read("Jan88apt.dat")->size(), 7u * 34u);
    loadMonth(monthOf(state), book, dir.data());
    expectBookHolds(book, inUse);
}

// The load falls back to a name that differs only in case and remembers it in loadedFileName. The
// save must reuse that name, or the month would end up in two files.
TEST(MonthFile, NameInCapitalsIsFoundAndWrittenBackUnderThatName) {
    TempDir dir;
    dir.write("JAN88APT.DAT", record16(3, padded("Written in capitals")));
    CalendarState state = dateState(1, 1, 1988);
    AppointmentBook book;
    loadMonth(monthOf(state), book, dir.data());
    expectBookHolds(book, {{3, padded("Written in capitals")}});
    EXPECT_EQ(book.loadedFileName, "JAN88APT.DAT");

    // Only the slot's flag is set, not its day's, and the record is still written: the save goes
    // by slot flags. Its text is blank.
    book.slots[4].flag() = SLOT_IN_USE;
    ASSERT_TRUE(saveMonth(monthOf(state), book, dir.data()).ok);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"JAN88APT.DAT"});
    Bytes expected = record16(3, padded("Written in capitals"));
    Bytes second = record16(4, padded(""));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(dir.read("JAN88APT.DAT"), expected);
}

// The two files hold different slots, so the result shows which was read, and that they are not
// merged.
TEST(MonthFile, TheExactNameWinsOverOneInCapitals) {
    TempDir dir;
    dir.write("JAN88APT.DAT", record16(3, padded("old capitals")));
    dir.write("Jan88apt.dat", record16(5, padded("exact")));
    AppointmentBook book;
    loadMonth(monthOf(dateState(1, 1, 1988)), book, dir.data());
    expectBookHolds(book, {{5, padded("exact")}});
}

// A month file that is there but cannot be read shows as an empty month; browsing past it must
// not replace it with that empty month.
TEST(MonthFile, UnreadableFileIsNotOverwrittenByABrowse) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "Sep88apt.dat");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a load
    // that did so would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "Oct88apt.dat").c_str(), 0644), 0) << std::strerror(errno);

    for (int month : {9, 10}) {
        SCOPED_TRACE(month);
        CalendarState state = dateState(1, month, 1988);
        AppointmentBook book;
        loadMonth(monthOf(state), book, dir.data());
        expectBookHolds(book, {});
        // With nothing changed there is nothing to lose, so leaving the file alone counts as
        // success.
        EXPECT_TRUE(saveMonth(monthOf(state), book, dir.data()).ok);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Sep88apt.dat"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "Oct88apt.dat"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Oct88apt.dat", "Sep88apt.dat"}));
}

TEST(MonthFile, ChangesThatCannotReplaceADirectoryAreKept) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "Sep88apt.dat");
    CalendarState state = dateState(1, 9, 1988);
    AppointmentBook book;
    loadMonth(monthOf(state), book, dir.data());
    // This one change turns the quiet skip of an unreadable month into a failure the user has to
    // hear about.
    book.slots[1].flag() = SLOT_IN_USE;
    book.dayHasAppointments[1] = 1;

    WriteResult outcome = saveMonth(monthOf(state), book, dir.data());
    EXPECT_FALSE(outcome.ok);
    // The message gives the reason the file could not be read, since that is what blocks the save.
    // The book keeps the appointment and stays marked as unsaved.
    EXPECT_EQ(outcome.message, "Cannot read Sep88apt.dat: Is a directory");
    EXPECT_TRUE(monthHasUnsavedChanges(book));
    expectBookHolds(book, {{1, padded("")}});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
}

}  // namespace
}  // namespace varnolik::testing
