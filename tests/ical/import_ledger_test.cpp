// What ".varnolik.uids" keeps an import from losing: a slot two calendars' copies of one
// appointment share stays while either lives, and a damaged store stops the run before anything
// is written, since without it every updated event would land beside its old copy.
#include <gtest/gtest.h>

#include <optional>

#include "ical/import_uids.h"
#include "import_fixture.h"

namespace varnolik::ical {
namespace {

// Imports one lunch under different UIDs and sequences and follows the record of placements from
// run to run. The first test moves two copies, one after the other, out of a slot they share. The
// second damages a store in several ways, mostly starting from one that an import wrote, and
// checks that the run fails and changes nothing. Summary and DTSTAMP are the same in each lunch,
// so copies differ only in UID, SEQUENCE and start.
std::string lunch(const std::string& uid, int sequence, const std::string& start) {
    return calendar(event("UID:" + uid + "\nSEQUENCE:" + std::to_string(sequence) +
                          "\nDTSTAMP:20260101T100000Z\nDTSTART:" + start + "\nSUMMARY:Lunch with Ann\n"));
}

TEST(ImportLedger, ASlotTwoUidsShareStaysWhileEitherLivesThere) {
    zone("Europe/Berlin");
    TempDir dir;
    ASSERT_EQ(importText(dir, lunch("work-1", 0, "20260115T120000")).status, 0);
    // Home's copy has the time and text of work's, so it finds its slot already filled and counts
    // as unchanged; from here on the slot belongs to both UIDs.
    Outcome home = importText(dir, lunch("home-1", 0, "20260115T120000"));
    ASSERT_EQ(home.err, "imported 0, unchanged 1, changed 0, not imported 0\n");

    // Work's copy moves to 13:00; home's still stands at 12:00.
    Outcome moved = importText(dir, lunch("work-1", 1, "20260115T130000"));
    EXPECT_EQ(moved.status, 0);
    EXPECT_EQ(lines(moved.err),
              std::vector<std::string>{"imported 1, unchanged 0, changed 0, not imported 0"});
    EXPECT_EQ(slots(dir, 2026, 1),
              (std::vector<std::string>{"15 12:00 Lunch with Ann", "15 13:00 Lunch with Ann"}));

    // Home's moves too: nothing is left at 12:00 now.
    Outcome homeMoved = importText(dir, lunch("home-1", 1, "20260115T140000"));
    // Work's move brought no removal line, since home still held 12:00. Home is the last to leave,
    // so now the slot is emptied and the removal reported, still beside a single imported.
    EXPECT_EQ(
        lines(homeMoved.err),
        (std::vector<std::string>{"2026-01-15 12:00 Lunch with Ann: removed, an updated copy of the event "
                                  "replaces it",
                                  "imported 1, unchanged 0, changed 0, not imported 0"}));
    EXPECT_EQ(slots(dir, 2026, 1),
              (std::vector<std::string>{"15 13:00 Lunch with Ann", "15 14:00 Lunch with Ann"}));
}

TEST(ImportLedger, ADamagedStoreStopsTheImportAndWritesNothing) {
    zone("Europe/Berlin");
    TempDir written;
    ASSERT_EQ(importText(written, lunch("work-1", 0, "20260115T120000")).status, 0);
    std::optional<varnolik::testing::Bytes> good = written.read(UID_STORE_FILE);
    ASSERT_TRUE(good);
    const std::string whole(good->begin(), good->end());
    const std::string placement = whole.substr(whole.find('\n') + 1);

    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    // The placement cut to 20 characters has no newline, and is reported as an end inside the line
    // rather than as a line that does not read. The last case has a half-hour of 23, where a day
    // holds 22.
    const std::vector<Case> cases{
        {"random bytes", std::string("\x8f\x02zq\xff\n\x17", 7), "its first line is not \"varnolik-uids 1\""},
        {"another version's header", "varnolik-uids 2\n" + placement,
         "its first line is not \"varnolik-uids 1\""},
        {"a stray line", whole + "a line that is not one\n", "line 3 does not read as a placement"},
        {"a placement cut short", whole + placement.substr(0, 20), "it ends inside line 3"},
        {"a half-hour past the day",
         "varnolik-uids 1\nwork-1 0 - 2026-01-15 23 " + std::string(64, '2') + "\n",
         "line 2 does not read as a placement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(UID_STORE_FILE, varnolik::testing::Bytes(c.bytes.begin(), c.bytes.end()));
        Outcome run = importText(dir, lunch("work-1", 1, "20260115T130000"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "varnolik-cli: .varnolik.uids is damaged (" + c.reason +
                               "; move it away to go on without it); nothing imported\n");
        // The refused run leaves no month file behind and the store byte for byte as it was, so
        // the user still has it to move away, as the message asks.
        EXPECT_FALSE(dir.exists("Jan2026apt.dat"));
        EXPECT_EQ(dir.read(UID_STORE_FILE), varnolik::testing::Bytes(c.bytes.begin(), c.bytes.end()));
    }

    // An empty store says nothing and loses nothing.
    TempDir empty;
    // A store of zero bytes is not reported for its missing header; the import goes on and places
    // the event.
    empty.write(UID_STORE_FILE, varnolik::testing::Bytes{});
    EXPECT_EQ(importText(empty, lunch("work-1", 0, "20260115T120000")).status, 0);
    EXPECT_EQ(slots(empty, 2026, 1), std::vector<std::string>{"15 12:00 Lunch with Ann"});
}

}  // namespace
}  // namespace varnolik::ical
