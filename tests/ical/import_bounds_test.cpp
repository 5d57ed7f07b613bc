// No input larger than the limit is read, whether a file, a pipe or standard input, and every
// expansion of a series ends, the same on every machine: a rule libical's iterator would
// search for good inside one call is refused before it is expanded, and one that steps below a
// day is stopped after a counted number of steps; each is reported, with status 3.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "ical/import_report.h"
#include "import_fixture.h"

namespace varnolik::ical {
namespace {

// Each rule goes through a whole import, and the exact text on the error stream is compared, so a
// rule refused for the wrong reason fails as surely as one let through.
TEST(ImportBounds, RulesTheIteratorWouldSearchForGoodAreRefusedAndReported) {
    zone("Europe/Berlin");
    struct Case {
        const char* rule;
        const char* start;
        std::string reason;
    };
    // February never has a 30th and April and June never have a 31st. A negative day counts back
    // from the month's end, so -30 needs a month of at least 30 days, which February is not
    // either.
    const std::string neverDay = "its RRULE asks for a day of the month its months never have";
    // Picking days is refused even where matches exist: FREQ=HOURLY;BYMONTH=2 has 24 a day all
    // February, but from 15 January the iterator would first have to step through the hours up to
    // it.
    const std::string picksDays =
        "its RRULE repeats within a day and also picks days (BYMONTH, BYMONTHDAY, BYYEARDAY, BYWEEKNO, BYDAY "
        "or "
        "BYSETPOS), which is not expanded";
    // The start and the interval decide this. From 10:00:00, steps of 2 seconds stay on even
    // seconds, since a minute is an even number of them, and never meet second 1; steps of 2 hours
    // stay on even hours and never meet 9; steps of 720 minutes give only 10:00 and 22:00.
    const std::string neverTime = "its RRULE never steps onto the times of day it asks for";
    // The first three rules both step below a day and pick days, yet are expected to give the
    // reason about the day of the month: that reason has to win over the more general one when
    // both apply.
    const std::vector<Case> cases{
        {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "20260115T100000", neverDay},
        {"FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", "20260115T100000", neverDay},
        {"FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30", "20260115T100000", neverDay},
        {"FREQ=YEARLY;BYMONTH=4,6;BYMONTHDAY=31", "20260115T100000", neverDay},
        {"FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=-30", "20260115T100000", neverDay},
        {"FREQ=HOURLY;BYMONTH=2", "20260115T100000", picksDays},
        {"FREQ=MINUTELY;BYDAY=MO", "20260115T100000", picksDays},
        {"FREQ=SECONDLY;INTERVAL=2;BYSECOND=1", "20260115T100000", neverTime},
        {"FREQ=HOURLY;INTERVAL=2;BYHOUR=9", "20260115T100000", neverTime},
        {"FREQ=MINUTELY;INTERVAL=720;BYHOUR=9", "20260115T100000", neverTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TempDir dir;
        Outcome run = importText(dir, calendar(event(std::string("UID:r\nDTSTART:") + c.start +
                                                     "\nRRULE:" + c.rule + "\nSUMMARY:Rule\n")));
        // Status 3 means the import ran to its end but left something out; 0 is a run with nothing
        // to report, and 1, in the last test here, an input refused as a whole.
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(lines(run.err),
                  (std::vector<std::string>{"2026-01-15 10:00 Rule: not imported: " + c.reason,
                                            "imported 0, unchanged 0, changed 0, not imported 1"}));
        // The series starts on 15 January 2026, so a missing January file shows that not even
        // DTSTART was brought in as a single appointment.
        EXPECT_FALSE(dir.exists("Jan2026apt.dat"));
    }
}

// These rules can meet their times of day, so they pass the check made before expansion and only
// the count of steps can stop them. The first is given too many steps to take, the other two few
// enough to finish.
TEST(ImportBounds, ARuleBelowADayIsStoppedAfterItsStepsAndOneThatMeetsComesIn) {
    zone("Europe/Berlin");
    TempDir dir;
    // One occurrence a day, each a day of seconds after the last, from long before the window.
    Outcome slow = importText(dir, calendar(event("UID:s\nDTSTART:19900115T100000\n"
                                                  "RRULE:FREQ=SECONDLY;BYHOUR=23;BYMINUTE=59;BYSECOND=59\n"
                                                  "SUMMARY:Late\n")));
    // From January 1990 to the default window's start in January 2025 are some 12,800 days of
    // 86,400 seconds each, over a thousand million steps before the first occurrence that could be
    // placed.
    EXPECT_EQ(slow.status, 3);
    // One line for the series and one for the totals; an assertion, because the next check indexes
    // the first line.
    ASSERT_EQ(lines(slow.err).size(), 2u) << slow.err;
    EXPECT_NE(lines(slow.err)[0].find("Late: not imported from here on: the series takes too many steps"),
              std::string::npos)
        << slow.err;

    // Every 3 hours from 09:00 gives 09:00, 12:00 and 15:00. Every 90 minutes gives 09:00, 10:30
    // and 12:00; BYHOUR drops 10:30, and as COUNT counts only what is left, 12:00 is the second
    // and last.
    Outcome fine = importText(dir, calendar(event("UID:h\nDTSTART:20260115T090000\n"
                                                  "RRULE:FREQ=HOURLY;INTERVAL=3;COUNT=3\nSUMMARY:Check\n") +
                                            event("UID:m\nDTSTART:20260116T090000\n"
                                                  "RRULE:FREQ=MINUTELY;INTERVAL=90;BYHOUR=9,12;COUNT=2\n"
                                                  "SUMMARY:Walk\n")));
    EXPECT_EQ(fine.status, 0) << fine.err;
    // The directory is the one the slow series was imported into, so the exact list also shows
    // that it left nothing in January 2026.
    EXPECT_EQ(slots(dir, 2026, 1),
              (std::vector<std::string>{"15 09:00 Check", "15 12:00 Check", "15 15:00 Check", "16 09:00 Walk",
                                        "16 12:00 Walk"}));
}

// The same three series are imported under three windows: the default, a closed one around
// November 2020, and one open at its end. What is reported depends on whether the days were given
// or are the default ones.
TEST(ImportBounds, GivenDaysAreTheWindowOfASeriesAndOneOutsideTheDefaultIsNamed) {
    zone("Europe/Berlin");
    // A weekly meeting of November 2020 as Exchange writes it, a series of the future, and one
    // in the default window (2025-01-10 to 2028-01-10 from the fixture's today).
    const std::string ics =
        calendar(event("UID:jf\nDTSTART;TZID=W. Europe Standard Time:20201102T100000\n"
                       "RRULE:FREQ=WEEKLY;UNTIL=20201130T090000Z;BYDAY=MO\nSUMMARY:Jour fixe\n") +
                 event("UID:later\nDTSTART:20300107T090000\nRRULE:FREQ=DAILY\nSUMMARY:Later\n") +
                 event("UID:now\nDTSTART:20260112T090000\nRRULE:FREQ=DAILY;COUNT=2\nSUMMARY:Now\n"));
    // The reason names the window's days and the options that change them, so a user can see why a
    // sound series brought nothing in.
    const std::string outside =
        ": not imported: none of its occurrences falls from 2025-01-10 to 2028-01-10, the days a series "
        "comes in by default; --from and --to bring in others";
    {
        TempDir dir;
        Outcome run = importText(dir, ics);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(lines(run.err), (std::vector<std::string>{
                                      "2020-11-02 10:00 Jour fixe" + outside,
                                      "2030-01-07 09:00 Later" + outside,
                                      "imported 2, unchanged 0, changed 0, not imported 2",
                                  }));
        EXPECT_EQ(slots(dir, 2026, 1), (std::vector<std::string>{"12 09:00 Now", "13 09:00 Now"}));
    }
    {
        TempDir dir;
        ImportOptions options;
        // With days given, the series outside them are left out on purpose: Later and Now go
        // unnamed, are not counted as not imported, and the status stays 0.
        options.from = Date{2020, 11, 1};
        options.to = Date{2020, 11, 30};
        Outcome run = importText(dir, ics, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lines(run.err),
                  std::vector<std::string>{"imported 5, unchanged 0, changed 0, not imported 0"});
        // UNTIL is in UTC: 09:00Z on 30 November is 10:00 in Berlin in winter, the very time of
        // that day's meeting. The end is inclusive, so the 30th is the fifth occurrence.
        EXPECT_EQ(slots(dir, 2020, 11),
                  (std::vector<std::string>{"02 10:00 Jour fixe", "09 10:00 Jour fixe", "16 10:00 Jour fixe",
                                            "23 10:00 Jour fixe", "30 10:00 Jour fixe"}));
    }
    {
        // An open end still stops an endless series at its 5000th occurrence.
        TempDir dir;
        ImportOptions options;
        options.from = Date{2029, 1, 1};
        options.dryRun = true;
        Outcome run = importText(dir, ics, options);
        EXPECT_EQ(run.status, 3);
        // The date shown is that of the first occurrence left out: 5000 days after 7 January 2030
        // is 16 September 2043, so the last one counted is on the 15th. A dry run reports and
        // returns the same status 3 though it writes nothing.
        EXPECT_EQ(lines(run.err),
                  (std::vector<std::string>{
                      "2043-09-16 09:00 Later: not imported from here on: the series has more than 5000 "
                      "occurrences",
                      "dry run, nothing written: imported 5000, unchanged 0, changed 0, not imported 1",
                  }));
    }
}

// A series is named when its EXDATEs leave an occurrence somewhere outside the window, since other
// days could still bring that in. When they leave none at all, no choice of days would help, and
// it goes unnamed with status 0.
TEST(ImportBounds, ASeriesWhoseExdatesEmptyTheDefaultWindowIsNamedSoAndOneTheyEmptyWhollyIsNot) {
    zone("Europe/Berlin");
    // Used when the rule or DTSTART did put occurrences in the window and the EXDATEs removed them
    // all.
    const std::string emptied =
        ": not imported: its EXDATEs take out every occurrence from 2025-01-10 to 2028-01-10, the days a "
        "series comes in by default; --from and --to bring in others";
    // Used when the window had no occurrence even before the EXDATEs were applied.
    const std::string outside =
        ": not imported: none of its occurrences falls from 2025-01-10 to 2028-01-10, the days a series "
        "comes in by default; --from and --to bring in others";
    struct Case {
        const char* name;
        // Put between the UID and SUMMARY lines as it stands, so it must end with a newline.
        std::string lines;
        std::string said;  // "" when the series goes unnamed
    };
    // In the first case the window holds 1 March of 2025, 2026 and 2027; that of 2028 falls after
    // its end on 10 January. All three are taken out while 2024 and the years from 2028 remain, so
    // the series is named as emptied.
    const std::vector<Case> cases{
        {"yearly, the window's three taken out, 2028 after it left",
         "DTSTART:20240301T090000\nRRULE:FREQ=YEARLY\n"
         "EXDATE:20250301T090000,20260301T090000,20270301T090000\n",
         "2024-03-01 09:00 Series" + emptied},
        {"yearly to 2027, the window's taken out, the years before it left",
         "DTSTART:20200301T090000\nRRULE:FREQ=YEARLY;UNTIL=20271231T000000Z\n"
         "EXDATE:20250301T090000,20260301T090000,20270301T090000\n",
         "2020-03-01 09:00 Series" + emptied},
        {"a date in the window taken out, an RDATE after it left",
         "DTSTART:20260301T090000\nRDATE:20300301T090000\nEXDATE:20260301T090000\n",
         "2026-03-01 09:00 Series" + emptied},
        {"outside the window, one of two taken out",
         "DTSTART:20201102T100000\nRRULE:FREQ=WEEKLY;COUNT=2\n"
         "EXDATE:20201109T100000\n",
         "2020-11-02 10:00 Series" + outside},
        {"every one of two in the window taken out",
         "DTSTART:20260112T090000\nRRULE:FREQ=WEEKLY;COUNT=2\n"
         "EXDATE:20260112T090000,20260119T090000\n",
         ""},
        {"every one, in and before the window, taken out",
         "DTSTART:20230301T090000\nRRULE:FREQ=YEARLY;UNTIL=20260302T000000Z\n"
         "EXDATE:20230301T090000,20240301T090000,20250301T090000,20260301T090000\n",
         ""},
        {"every one of two outside the window taken out",
         "DTSTART:20201102T100000\nRRULE:FREQ=WEEKLY;COUNT=2\n"
         "EXDATE:20201102T100000,20201109T100000\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Outcome run = importText(dir, calendar(event("UID:x\n" + c.lines + "SUMMARY:Series\n")));
        std::vector<std::string> expected;
        if (!c.said.empty()) expected.push_back(c.said);
        // A named series counts as one not imported, however many occurrences it has; an unnamed
        // one is in none of the four totals.
        expected.push_back(std::string("imported 0, unchanged 0, changed 0, not imported ") +
                           (c.said.empty() ? "0" : "1"));
        EXPECT_EQ(lines(run.err), expected);
        EXPECT_EQ(run.status, c.said.empty() ? 0 : 3);
    }
}

// libical's iterator gives no occurrence after 2582-12-31, whatever the rule: days given past
// that year find the series cut short there.
TEST(ImportBounds, ASeriesLibicalEndsIn2582IsReportedCutShort) {
    zone("Europe/Berlin");
    const std::string cut = ": not imported after 2582: libical expands no series further";
    struct Case {
        const char* name;
        std::string lines;
        Date from;
        std::vector<std::string> placed;  // "YYYY-MM-DD"
        std::string said;                 // "" when the series ends of its own
    };
    // A series is cut short only if its own end lies past 2582: from 2580, COUNT=5 would need 2583
    // and 2584, while COUNT=3 is met in 2582 and goes unreported. In the monthly case November has
    // no 31st, and DTSTART on 1 October is not placed because it does not match the rule.
    const std::vector<Case> cases{
        {"yearly, open",
         "DTSTART:20200301T090000\nRRULE:FREQ=YEARLY\n",
         {2580, 1, 1},
         {"2580-03-01", "2581-03-01", "2582-03-01"},
         "2020-03-01 09:00 Series" + cut},
        {"yearly, a COUNT beyond",
         "DTSTART:25800301T090000\nRRULE:FREQ=YEARLY;COUNT=5\n",
         {2580, 1, 1},
         {"2580-03-01", "2581-03-01", "2582-03-01"},
         "2580-03-01 09:00 Series" + cut},
        {"yearly, an UNTIL beyond",
         "DTSTART:25800301T090000\nRRULE:FREQ=YEARLY;UNTIL=26000101T000000Z\n",
         {2580, 1, 1},
         {"2580-03-01", "2581-03-01", "2582-03-01"},
         "2580-03-01 09:00 Series" + cut},
        {"monthly, open",
         "DTSTART:25821001T090000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=31\n",
         {2582, 1, 1},
         {"2582-10-31", "2582-12-31"},
         "2582-10-01 09:00 Series" + cut},
        {"yearly, from days past 2582",
         "DTSTART:20200301T090000\nRRULE:FREQ=YEARLY\n",
         {2600, 1, 1},
         {},
         "2020-03-01 09:00 Series" + cut},
        {"starting past 2582",
         "DTSTART:26000301T090000\nRRULE:FREQ=YEARLY\n",
         {2580, 1, 1},
         {},
         "2600-03-01 09:00 Series" + cut},
        {"yearly, its COUNT met in 2582",
         "DTSTART:25800301T090000\nRRULE:FREQ=YEARLY;COUNT=3\n",
         {2580, 1, 1},
         {"2580-03-01", "2581-03-01", "2582-03-01"},
         ""},
        {"yearly, its UNTIL in 2582",
         "DTSTART:25800301T090000\nRRULE:FREQ=YEARLY;UNTIL=25821231T000000Z\n",
         {2580, 1, 1},
         {"2580-03-01", "2581-03-01", "2582-03-01"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ics = calendar(event("UID:x\n" + c.lines + "SUMMARY:Series\n"));
        ImportWindow window;
        window.seriesFrom = c.from;
        // Far past 2582, so that the window's end is never what stops a series here.
        window.seriesTo = Date{9999, 12, 31};
        ParsedFile parsed = readEvents(ics, window);
        std::vector<std::string> placed;
        for (const Occurrence& o : parsed.occurrences) placed.push_back(isoDate(o.start.date));
        EXPECT_EQ(placed, c.placed);
        std::vector<std::string> said;
        // The line is dated by the start of the series, not by the place where it was cut, unlike
        // the limit of 5000 occurrences.
        for (const EventProblem& p : parsed.problems)
            said.push_back(whenOf(p.start) + " " + p.summary + ": " + p.reason);
        EXPECT_EQ(said, c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said});
        // The set of series cut short is looked up by UID, and must hold exactly those that were
        // also reported.
        EXPECT_EQ(parsed.cutShort.count("x"), c.said.empty() ? 0u : 1u)
            << "sync takes nothing it lacks as gone";
    }
    // The open end of --from alone reaches past 2582: the import says so, with status 3.
    TempDir dir;
    ImportOptions options;
    options.from = Date{2582, 1, 1};
    Outcome run = importText(dir,
                             calendar(event("UID:x\nDTSTART:20200301T090000\nRRULE:FREQ=YEARLY\n"
                                            "SUMMARY:Series\n")),
                             options);
    EXPECT_EQ(run.status, 3);
    // The series counts on both sides: its occurrence of 1 March 2582 is imported, and the cut
    // after it is the one not imported.
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{"2020-03-01 09:00 Series" + cut,
                                        "imported 1, unchanged 0, changed 0, not imported 1"}));
    EXPECT_EQ(slots(dir, 2582, 3), std::vector<std::string>{"01 09:00 Series"});
}

// The limit is inclusive: an input of exactly that many bytes comes in, one byte more is refused
// whole. Each kind of input is tried on both sides of it.
TEST(ImportBounds, AnInputLargerThanTheLimitIsRefusedBeforeAnythingIsWritten) {
    zone("Europe/Berlin");
    const std::string ics = calendar(event("UID:a\nDTSTART:20260115T100000\nSUMMARY:Fits\n"));
    const std::string padding(200, 'x');
    // The same event with a long property before it, still a calendar that could be read, so its
    // size is what gets it refused.
    const std::string tooLarge =
        calendar("X-PADDING:" + padding + "\n" + event("UID:a\nDTSTART:20260115T100000\nSUMMARY:Fits\n"));
    enum class Kind { File, Fifo, StandardInput };
    struct Case {
        const char* name;
        Kind kind;
        std::string text;
        bool fits;
    };
    const std::vector<Case> cases{
        {"a file at the limit", Kind::File, ics, true},
        {"a file a byte over it", Kind::File, ics + "\n", false},
        {"a file far over it", Kind::File, tooLarge, false},
        {"a pipe at the limit", Kind::Fifo, ics, true},
        {"a pipe over it", Kind::Fifo, tooLarge, false},
        {"standard input at the limit", Kind::StandardInput, ics, true},
        {"standard input over it", Kind::StandardInput, tooLarge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir spool;  // the temporary directory: what is kept there is unlinked at once
        ::setenv("TMPDIR", spool.path().c_str(), 1);
        ImportOptions options;
        // The limit is set to the size of the small calendar, which lets a few hundred bytes test
        // it.
        options.largestInput = ics.size();
        std::string path = (dir.path() / "input.ics").string();
        std::istringstream in;
        // The temporary stream is closed at the end of the statement, so the whole text is in the
        // file before the import opens it.
        if (c.kind == Kind::File) std::ofstream(path, std::ios::binary) << c.text;
        if (c.kind == Kind::Fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        if (c.kind == Kind::StandardInput) in.str(c.text);
        options.files = {c.kind == Kind::StandardInput ? std::string("-") : path};
        std::thread writer;
        std::signal(SIGPIPE, SIG_IGN);  // a writer still writing when the import gives up
        // Opening a pipe to write waits until someone opens it to read, and the reader is the
        // import on this thread, so the writing needs a thread of its own.
        if (c.kind == Kind::Fifo)
            writer = std::thread([&] { std::ofstream(path, std::ios::binary) << c.text; });
        std::ostringstream out, err;
        int status = runImport(options, dir.data(), TODAY, in, out, err);
        // Joined before any check that could leave the test: destroying a thread still joinable
        // ends the whole process, and the writer uses the case by reference.
        if (writer.joinable()) writer.join();
        ::unsetenv("TMPDIR");
        // Checked for accepted and refused inputs alike: neither may leave a spooled copy behind.
        EXPECT_EQ(spool.names(), std::vector<std::string>{});
        if (c.fits) {
            EXPECT_EQ(status, 0) << err.str();
            EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{"15 10:00 Fits"});
            continue;
        }
        // Status 1, not 3: nothing of the input is taken, although the event in it would fit the
        // window.
        EXPECT_EQ(status, 1);
        std::string shown = c.kind == Kind::StandardInput ? std::string("standard input") : path;
        EXPECT_EQ(err.str(), "varnolik-cli: " + shown + ": larger than " + std::to_string(ics.size()) +
                                 " bytes, the most import reads of a file; nothing imported\n");
        // The input lies in the data directory itself, so its own name is all that may be there,
        // and for standard input nothing; a month file would show that something was written
        // before the refusal.
        std::vector<std::string> names = dir.names();
        EXPECT_EQ(names, c.kind == Kind::StandardInput ? std::vector<std::string>{}
                                                       : std::vector<std::string>{"input.ics"});
    }
}

}  // namespace
}  // namespace varnolik::ical
