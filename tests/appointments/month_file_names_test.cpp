// Which names are month files: exactly those the calendar opens for a month.
#include <gtest/gtest.h>

#include "appointments/month_file.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

// Letter case does not matter, but the year must be written the way the calendar writes it. Two
// digits mean 1900 to 1999, so Jan00 is January 1900, and Jan1988 is refused because that month is
// named Jan88. Other years take four digits from 0001 up.
TEST(MonthFiles, OnlyTheCalendarsOwnNames) {
    struct Case {
        const char* name;
        std::optional<Month> month;
    } cases[] = {
        {"Jan88apt.dat", Month{1988, 1}},  {"JAN88APT.DAT", Month{1988, 1}},
        {"dec99apt.dat", Month{1999, 12}}, {"Jan2026apt.dat", Month{2026, 1}},
        {"Jan0001apt.dat", Month{1, 1}},   {"Dec9999apt.dat", Month{9999, 12}},
        {"Jan00apt.dat", Month{1900, 1}},  {"Jan1988apt.dat", std::nullopt},
        {"Jan0000apt.dat", std::nullopt},  {"Jan988apt.dat", std::nullopt},
        {"Jan8apt.dat", std::nullopt},     {"Jun+8apt.dat", std::nullopt},
        {"Jan88apt.dat~", std::nullopt},   {"Foo88apt.dat", std::nullopt},
        {"Jan88apt.txt", std::nullopt},    {"notepad.dat", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monthOfFileName(c.name), c.month);
    }
}

// The two spellings of Jan88 both stand for January 1988, so they must merge into one entry.
// February 2026 is written first to show that the result is sorted by date.
TEST(MonthFiles, ListedInDateOrderOnce) {
    testing::TempDir dir;
    for (const char* name :
         {"Feb2026apt.dat", "Jan88apt.dat", "JAN88APT.DAT", "Jan1988apt.dat", "notepad.dat"})
        dir.write(name, std::string_view(""));
    std::vector<Month> months = monthsWithFiles(dir.data()).months;
    EXPECT_EQ(months, (std::vector<Month>{{1988, 1}, {2026, 2}}));
}

}  // namespace
}  // namespace varnolik
