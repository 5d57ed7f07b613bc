// An import whose occurrences go through the temporary file, a few at a time or one by one,
// places and stores exactly what one held in memory does: the file's events out of month order,
// copies of one UID far apart in it, an override before its series.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "appointments/month_file.h"
#include "ical/import_uids.h"
#include "import_fixture.h"

namespace varnolik::ical {
namespace {

std::string single(const std::string& uid, const std::string& start, const std::string& summary,
                   const std::string& more = "") {
    return event("UID:" + uid + "\nDTSTART:" + start + "\nSUMMARY:" + summary + "\n" + more);
}

// What was there before: an earlier copy of dup-1, which the file updates, and one of its own.
const std::string EARLIER = calendar(single("dup-1", "20260115T100000", "Standup v0", "SEQUENCE:0\n") +
                                     single("kept-1", "20260301T090000", "Kept"));

std::string fileOfCopies() {
    std::string body;
    // The override of the series' second Monday, before the series.
    body += single("weekly-1", "20260113T140000", "Moved", "RECURRENCE-ID:20260112T090000\n");
    body += single("march-1", "20260302T090000", "March first");
    // Of two events for one slot, and of two for the day's first free one, the first in the file
    // is placed first.
    body += single("clash-a", "20260128T150000", "Clash A");
    body += event("UID:holiday-a\nDTSTART;VALUE=DATE:20260129\nSUMMARY:Holiday A\n");
    body += single("dup-1", "20260203T110000", "Standup v2", "SEQUENCE:2\n");
    for (int day = 10; day < 20; ++day) {
        std::string d = std::to_string(day);
        body += single("fill-" + d, "202602" + d + "T080000", "Filler " + d);
    }
    body += single("weekly-1", "20260105T090000", "Weekly", "RRULE:FREQ=WEEKLY;COUNT=4\n");
    body += single("stamp-1", "20260120T100000", "Old stamp", "DTSTAMP:20260101T100000Z\n");
    for (int day = 20; day < 28; ++day) {
        std::string d = std::to_string(day);
        body += single("fill-" + d, "202602" + d + "T083000", "Filler " + d);
    }
    body += single("dup-1", "20260310T100000", "Standup v1", "SEQUENCE:1\n");
    body += single("stamp-1", "20260121T100000", "New stamp", "DTSTAMP:20260105T100000Z\n");
    body += single("late-1", "20260102T120000", "Late in the file");
    // Placed after the 10:00 event of its day, though stored before it.
    body += single("early-1", "20260130T070000", "Early");
    body += single("ten-1", "20260130T100000", "Ten");
    body += event("UID:holiday-b\nDTSTART;VALUE=DATE:20260129\nSUMMARY:Holiday B\n");
    body += single("clash-b", "20260128T150000", "Clash B");
    return calendar(body);
}

struct Imported {
    Outcome run;
    std::vector<std::vector<std::string>> months;  // January to March 2026
    std::optional<varnolik::testing::Bytes> store;
    std::vector<std::optional<varnolik::testing::Bytes>> files;  // the month files' bytes
};

Imported importThrough(std::size_t spoolBuffer) {
    TempDir dir;
    ImportOptions options;
    options.spoolBuffer = spoolBuffer;
    EXPECT_EQ(importText(dir, EARLIER, options).status, 0);
    Imported result;
    result.run = importText(dir, fileOfCopies(), options);
    for (int month = 1; month <= 3; ++month) {
        result.months.push_back(slots(dir, 2026, month));
        result.files.push_back(dir.read(monthFileName(Month{2026, month})));
    }
    result.store = dir.read(UID_STORE_FILE);
    return result;
}

TEST(ImportSpool, OccurrencesKeptInTheTemporaryFileComeInAsThoseHeldInMemory) {
    zone("Europe/Berlin");
    Imported inMemory = importThrough(std::size_t{4} << 20);
    EXPECT_EQ(inMemory.run.status, 3);
    EXPECT_EQ(lines(inMemory.run.err),
              (std::vector<std::string>{
                  "2026-01-28 15:00 Clash B: not imported: 15:00 already holds \"Clash A\" (--replace "
                  "overwrites it)",
                  "2026-01-15 10:00 Standup v0: removed, an updated copy of the event replaces it",
                  "imported 31, unchanged 2, changed 0, not imported 1"}));
    EXPECT_EQ(inMemory.months[0],
              (std::vector<std::string>{
                  "02 12:00 Late in the file", "05 09:00 Weekly", "13 14:00 Moved", "19 09:00 Weekly",
                  "21 10:00 New stamp", "26 09:00 Weekly", "28 15:00 Clash A", "29 08:00 All day Holiday A",
                  "29 08:30 All day Holiday B", "30 08:00 7:00 Early", "30 10:00 Ten"}));
    ASSERT_EQ(inMemory.months[1].size(), 19u);
    EXPECT_EQ(inMemory.months[1][0], "03 11:00 Standup v2");
    EXPECT_EQ(inMemory.months[2], (std::vector<std::string>{"01 09:00 Kept", "02 09:00 March first"}));
    ASSERT_TRUE(inMemory.store);
    // The store in its order, by day, half-hour and UID.
    std::optional<std::vector<UidRecord>> stored =
        parseUidStore(std::string(inMemory.store->begin(), inMemory.store->end()));
    ASSERT_TRUE(stored);
    std::vector<std::string> placed;
    for (const UidRecord& r : *stored) {
        if (r.date.month != 2)
            placed.push_back(isoDate(r.date) + " " + std::to_string(r.halfHour) + " " + r.uid);
    }
    EXPECT_EQ(placed, (std::vector<std::string>{
                          "2026-01-02 9 late-1", "2026-01-05 3 weekly-1", "2026-01-13 13 weekly-1",
                          "2026-01-19 3 weekly-1", "2026-01-21 5 stamp-1", "2026-01-26 3 weekly-1",
                          "2026-01-28 15 clash-a", "2026-01-29 1 holiday-a", "2026-01-29 2 holiday-b",
                          "2026-01-30 1 early-1", "2026-01-30 5 ten-1", "2026-03-01 3 kept-1",
                          "2026-03-02 3 march-1"}));

    // A few occurrences a run, and each one a run of its own.
    for (std::size_t buffer : {std::size_t{300}, std::size_t{1}}) {
        SCOPED_TRACE("a buffer of " + std::to_string(buffer) + " bytes");
        Imported spooled = importThrough(buffer);
        EXPECT_EQ(spooled.run.status, inMemory.run.status);
        EXPECT_EQ(spooled.run.err, inMemory.run.err);
        EXPECT_EQ(spooled.months, inMemory.months);
        EXPECT_EQ(spooled.files, inMemory.files);
        EXPECT_EQ(spooled.store, inMemory.store);
    }
}

// The temporary directory is needed only once the events are too many to hold: a small import
// goes on without one, and a large one stops before it writes anything.
TEST(ImportSpool, OnlyAnImportTooLargeToHoldNeedsTheTemporaryDirectory) {
    zone("Europe/Berlin");
    TempDir spool;
    TempDir small;
    TempDir large;
    TempDir there;
    const std::string missing = (spool.path() / "gone").string();
    ::setenv("TMPDIR", missing.c_str(), 1);
    Outcome held = importText(small, fileOfCopies());
    ImportOptions options;
    options.spoolBuffer = 1;
    Outcome spooled = importText(large, fileOfCopies(), options);
    // With a temporary directory it comes in, and leaves nothing there.
    ::setenv("TMPDIR", spool.path().c_str(), 1);
    Outcome kept = importText(there, fileOfCopies(), options);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(kept.err, held.err);
    EXPECT_EQ(spool.names(), std::vector<std::string>{});

    EXPECT_EQ(held.status, 3) << held.err;
    EXPECT_EQ(lines(held.err).back(), "imported 31, unchanged 2, changed 0, not imported 1");
    EXPECT_TRUE(small.read(UID_STORE_FILE));

    EXPECT_EQ(spooled.status, 1);
    EXPECT_EQ(spooled.err, "varnolik-cli: cannot keep the events in " + missing +
                               ": No such file or directory; nothing imported\n");
    std::vector<std::string> written = large.names();
    EXPECT_EQ(written, (std::vector<std::string>{std::filesystem::path(spooled.file).filename().string()}));
}

}  // namespace
}  // namespace varnolik::ical
