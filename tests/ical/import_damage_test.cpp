// A file libical cannot read whole: what it marks, or what is read another way than written, is
// reported with status 3, and the events after it still come in.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace varnolik::ical {
namespace {

// Puts a fault at or beside the second of three events, imports the text into an empty directory,
// and checks that all three appointments arrive while the error stream carries the fault and then
// the totals. Each case holds a whole calendar and the message it should cause, which the loop
// completes with the input file's path.
TEST(ImportDamage, EventsAfterAStructuralFaultStillComeInAndTheFaultIsReported) {
    zone("Europe/Berlin");
    const std::string one = event("UID:a\nDTSTART:20260115T100000\nSUMMARY:One\n");
    const std::string two = "BEGIN:VEVENT\nUID:b\nDTSTART:20260116T100000\nSUMMARY:Two\nEND:VEVENT\n";
    const std::string three = event("UID:c\nDTSTART:20260117T100000\nSUMMARY:Three\n");
    struct Case {
        const char* name;
        std::string ics;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases{
        {"a blank before BEGIN:VEVENT",
         calendar(one + " " + two + three),
         {"line 9: blanks before BEGIN:VEVENT; read as a line of its own"}},
        {"a NUL byte before BEGIN:VEVENT",
         calendar(one + std::string(1, '\0') + two + three),
         {"line 9: blanks before BEGIN:VEVENT; read as a line of its own"}},
        {"a tab before END:VEVENT, in CRLF",
         crlf(calendar(one + two.substr(0, two.size() - 11) + "\tEND:VEVENT\n" + three)),
         {"line 13: blanks before END:VEVENT; read as a line of its own"}},
        {"an END that closes the wrong component",
         calendar(one + two + "END:VTODO\n" + three),
         {"an event (UID c) after the calendar's END; read as one of its events"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Outcome run = importText(dir, c.ics);
        EXPECT_EQ(run.status, 3);
        std::vector<std::string> expected;
        for (const std::string& line : c.said) expected.push_back(run.file + ": " + line);
        expected.push_back("imported 3, unchanged 0, changed 0, not imported 0");
        EXPECT_EQ(lines(run.err), expected);
        EXPECT_EQ(slots(dir, 2026, 1),
                  (std::vector<std::string>{"15 10:00 One", "16 10:00 Two", "17 10:00 Three"}));
    }
}

}  // namespace
}  // namespace varnolik::ical
