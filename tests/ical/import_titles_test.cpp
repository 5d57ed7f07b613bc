// The text an event comes in with when its title is blank or missing, and a file that begins
// with a byte order mark.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace varnolik::ical {
namespace {

TEST(ImportTitles, ABlankSummaryIsABlankSlotAndAMissingOneTakesTheLocationOrNoTitle) {
    zone("Europe/Berlin");
    struct Case {
        const char* name;
        std::string lines;
        std::string slot;
    };
    const std::vector<Case> cases{
        {"a blank SUMMARY", "SUMMARY:\n", "15 10:00 "},
        {"a SUMMARY of blanks", "SUMMARY:\\ \\ \n", "15 10:00 "},
        {"no SUMMARY, a LOCATION", "LOCATION:Room 4\n", "15 10:00 Room 4"},
        {"no SUMMARY, no LOCATION", "", "15 10:00 (no title)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Outcome run = importText(dir, calendar(event("UID:t\nDTSTART:20260115T100000\n" + c.lines)));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{c.slot});
    }

    // Nothing to find it by but its UID: the report names it.
    TempDir dir;
    Outcome run = importText(dir, calendar(event("UID:lost-1@example.com\n")));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(lines(run.err).front(),
              "(no start) (no title) (UID lost-1@example.com): not imported: it has no start (DTSTART)");
}

TEST(ImportTitles, AByteOrderMarkBeforeTheCalendarIsSkipped) {
    zone("Europe/Berlin");
    TempDir dir;
    Outcome run = importText(
        dir, "\xEF\xBB\xBF" + crlf(calendar(event("UID:b\nDTSTART:20260115T100000\nSUMMARY:Marked\n"))));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{"15 10:00 Marked"});
}

TEST(ImportTitles, AReportQuotesAtMostALineOfAText) {
    zone("Europe/Berlin");
    TempDir dir;
    // 300 characters of two bytes each, and no start to place them at.
    std::string summary;
    for (int i = 0; i < 300; ++i) summary += "\xC3\xA9";
    Outcome run = importText(dir, calendar(event("UID:long\nSUMMARY:" + summary + "\n")));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(lines(run.err).front(),
              "(no start) " + summary.substr(0, 200) + "...: not imported: it has no start (DTSTART)");
}

}  // namespace
}  // namespace varnolik::ical
