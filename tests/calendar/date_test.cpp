// Dates as values: every day of the years 1..9999 walked with nextDay against std::chrono, its
// ISO text read back, and the edges of the ISO reader and of addYears.
#include "calendar/date.h"

#include <gtest/gtest.h>

#include <chrono>

namespace varnolik {
namespace {

namespace chr = std::chrono;

// One Date is stepped beside chrono's own day and never set back to it, so one wrong step in
// nextDay also shows on the days that follow. The first comparison needs FIRST_DATE to be 1
// January of year 1.
TEST(Date, NextDayAndIsoTextAgreeWithChronoForEveryDay) {
    int mismatches = 0;
    Date date = FIRST_DATE;
    for (chr::sys_days day = chr::sys_days{chr::year{1} / chr::January / 1};
         day <= chr::sys_days{chr::year{9999} / chr::December / 31}; day += chr::days{1}) {
        chr::year_month_day ymd{day};
        Date expected{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day()))};
        bool same = date == expected && parseIsoDate(isoDate(date)) == date && isCalendarDate(date);
        // mismatches is raised only on a bad day and is exact, while the text stops after ten: a
        // slipped date would otherwise report millions of days.
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << isoDate(date) << " where chrono has " << isoDate(expected);
        date = nextDay(date);
    }
    EXPECT_EQ(mismatches, 0);
    // The last day has no successor: nextDay gives the same day back, as it already did in the
    // loop's final step.
    EXPECT_EQ(nextDay(LAST_DATE), LAST_DATE);
}

TEST(Date, IsoReaderTakesOnlyDaysTheCalendarHas) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024-02-29", true},  {"2023-02-29", false}, {"1900-02-29", false},  {"2000-02-29", true},
        {"0001-01-01", true},  {"9999-12-31", true},  {"0000-12-31", false},  {"2024-13-01", false},
        {"2024-04-31", false}, {"2024-4-01", false},  {"2024-04-01x", false}, {"+024-04-01", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseIsoDate(c.text).has_value(), c.valid);
    }
    // The writer pads with zeros to the fixed width the reader insists on, which refuses
    // "2024-4-01".
    EXPECT_EQ(isoDate(Date{7, 3, 9}), "0007-03-09");
}

TEST(Date, MonthsStepAcrossYearsAndLeapDaysMoveToTheTwentyEighth) {
    EXPECT_EQ(nextMonth(Month{1988, 12}), (Month{1989, 1}));
    EXPECT_EQ(previousMonth(Month{1989, 1}), (Month{1988, 12}));
    EXPECT_EQ(monthLength(Month{2100, 2}), 28);
    EXPECT_EQ(addYears(Date{2024, 2, 29}, 1), (Date{2025, 2, 28}));
    EXPECT_EQ(addYears(Date{2024, 2, 29}, 4), (Date{2028, 2, 29}));
    // The month decides before the day: 30 September comes first although 30 is more than 1.
    EXPECT_LT((Date{1988, 9, 30}), (Date{1988, 10, 1}));
}

}  // namespace
}  // namespace varnolik
