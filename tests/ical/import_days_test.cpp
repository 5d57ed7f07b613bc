// An event over several days shows on each day it covers: its first day as any event, each later
// one in the first free slot as "All day " and its text, up to 31 days; a longer one on its first
// day only, reported. The later days are the event's too: a second import leaves them, an updated
// copy moves them.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace varnolik::ical {
namespace {

// Imports events that cover more than one day and compares the month's slots with the days
// expected. The first test runs a table of cases, importing each text twice into one directory;
// the others take the limits (a full day, more than 31 days) and an update under the same UID.
// DTEND is exclusive throughout. Where a later day lands depends on what already stands on that
// day, so each case starts in a directory of its own.
TEST(ImportDays, AnEventOverSeveralDaysIsOnEachOfThem) {
    zone("Europe/Berlin");
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::string> january;
        std::vector<std::string> february;
    };
    // An entry with no usable half-hour takes 08:00, the first slot, when its day is empty. In the
    // case given in UTC, 20:00Z is 21:00 in Berlin in January, past the last slot, so it stands at
    // 08:00 with its time in the text; its end, 00:00Z, is 01:00 on the 23rd, which makes that a
    // second day.
    const std::vector<Case> cases{
        {"all day over three days, its DTEND the day after",
         "DTSTART;VALUE=DATE:20260122\nDTEND;VALUE=DATE:20260125\nSUMMARY:Trip\n",
         {"22 08:00 All day Trip", "23 08:00 All day Trip", "24 08:00 All day Trip"},
         {}},
        {"Friday 17:00 to Sunday 9:00",
         "DTSTART;TZID=Europe/Berlin:20260123T170000\nDTEND;TZID=Europe/Berlin:20260125T090000\n"
         "SUMMARY:Weekend\n",
         {"23 17:00 Weekend", "24 08:00 All day Weekend", "25 08:00 All day Weekend"},
         {}},
        {"its end in another zone, read in ours",
         "DTSTART:20260122T200000Z\nDTEND:20260123T000000Z\nSUMMARY:Night\n",
         {"22 08:00 21:00 Night", "23 08:00 All day Night"},
         {}},
        {"ending at midnight: one day",
         "DTSTART:20260122T200000\nDTEND:20260123T000000\nSUMMARY:Late\n",
         {"22 08:00 20:00 Late"},
         {}},
        {"a DURATION of two days",
         "DTSTART;VALUE=DATE:20260122\nDURATION:P2D\nSUMMARY:Fair\n",
         {"22 08:00 All day Fair", "23 08:00 All day Fair"},
         {}},
        {"over the end of a month",
         "DTSTART;VALUE=DATE:20260130\nDTEND;VALUE=DATE:20260202\nSUMMARY:Away\n",
         {"30 08:00 All day Away", "31 08:00 All day Away"},
         {"01 08:00 All day Away"}},
        {"31 days, the most",
         "DTSTART;VALUE=DATE:20260101\nDTEND;VALUE=DATE:20260201\nSUMMARY:Month\n",
         [] {
             // DTEND on 1 February leaves that day out, so 1 to 31 January are expected, the day
             // padded to two digits as slots() writes it.
             std::vector<std::string> days;
             for (int d = 1; d <= 31; ++d) {
                 std::string day = d < 10 ? "0" : "";
                 day += std::to_string(d);
                 day += " 08:00 All day Month";
                 days.push_back(day);
             }
             return days;
         }(),
         {}},
        {"each occurrence of a series",
         "DTSTART;VALUE=DATE:20260105\nDTEND;VALUE=DATE:20260107\nRRULE:FREQ=WEEKLY;COUNT=2\nSUMMARY:"
         "Course\n",
         {"05 08:00 All day Course", "06 08:00 All day Course", "12 08:00 All day Course",
          "13 08:00 All day Course"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Outcome run = importText(dir, calendar(event("UID:days\n" + c.lines)));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(slots(dir, 2026, 1), c.january);
        EXPECT_EQ(slots(dir, 2026, 2), c.february);
        // The same UID and text again: the later days have to be known as this event's own. Taken
        // for new ones, they would fill the next free slots, such as 08:30, and the lists would no
        // longer match.
        Outcome again = importText(dir, calendar(event("UID:days\n" + c.lines)));
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(slots(dir, 2026, 1), c.january);
        EXPECT_EQ(slots(dir, 2026, 2), c.february);
    }
}

TEST(ImportDays, ALongerEventAndAFullDayAreReported) {
    zone("Europe/Berlin");
    TempDir dir;
    std::string full;
    // Twenty-two events fill 23 January from 08:00 to 18:30: h / 2 steps the hour and h % 2 picks
    // the half. Only h 0 to 3 give one-digit hours, 8 and 9, hence the added zero.
    for (int h = 0; h < 22; ++h)
        full += event("DTSTART:20260123T" + std::string(h < 4 ? "0" : "") + std::to_string(8 + h / 2) +
                      (h % 2 ? "30" : "00") + "00\nSUMMARY:Busy\n");
    Outcome run =
        importText(dir, calendar(full +
                                 event("UID:trip\nDTSTART;VALUE=DATE:20260122\nDTEND;VALUE=DATE:20260125\n"
                                       "SUMMARY:Trip\n") +
                                 event("UID:long\nDTSTART;VALUE=DATE:20260110\nDTEND;VALUE=DATE:20260220\n"
                                       "SUMMARY:Sabbatical\n")));
    EXPECT_EQ(run.status, 3);
    // The 25 are slots, not events: 22 busy ones, the trip's 22nd and 24th, and the first day of
    // the long event, which would cover 41 days. The trip's 23rd is the one left out; a full day
    // does not cost the event its other days.
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{
                                  "2026-01-10 all day Sabbatical: placed on its first day only: it lasts "
                                  "more than 31 days",
                                  "2026-01-23 all day Trip: not imported: no slot of the day is free",
                                  "imported 25, unchanged 0, changed 0, not imported 1",
                              }));
    std::vector<std::string> january = slots(dir, 2026, 1);
    EXPECT_EQ(std::count(january.begin(), january.end(), "10 08:00 All day Sabbatical"), 1);
    EXPECT_EQ(std::count(january.begin(), january.end(), "22 08:00 All day Trip"), 1);
    EXPECT_EQ(std::count(january.begin(), january.end(), "24 08:00 All day Trip"), 1);
    EXPECT_EQ(january.size(), 25u);
}

TEST(ImportDays, AnUpdatedCopyMovesEveryDayOfTheEvent) {
    zone("Europe/Berlin");
    TempDir dir;
    importText(dir, calendar(event("UID:trip\nSEQUENCE:0\nDTSTART;VALUE=DATE:20260122\n"
                                   "DTEND;VALUE=DATE:20260125\nSUMMARY:Trip\n")));
    // The higher SEQUENCE makes this the newer copy. The 22nd has to go, and the 23rd and 24th
    // must hold one entry each although the old copy already stood on both.
    Outcome moved = importText(dir, calendar(event("UID:trip\nSEQUENCE:1\nDTSTART;VALUE=DATE:20260123\n"
                                                   "DTEND;VALUE=DATE:20260125\nSUMMARY:Trip\n")));
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(slots(dir, 2026, 1),
              (std::vector<std::string>{"23 08:00 All day Trip", "24 08:00 All day Trip"}));
}

}  // namespace
}  // namespace varnolik::ical
