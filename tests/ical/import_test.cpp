// varnolik-cli import from the files in to the month files: where each event lands, what the
// text becomes, what is reported and with which status, and what a second or an updated import
// does. Every calendar is written here, in the shape the program that would send it writes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appointments/month_file.h"
#include "files/directory_lock.h"
#include "files/journal.h"
#include "files/state_directory.h"
#include "files/write_lock.h"
#include "ical/import_run.h"
#include "ical/import_text.h"
#include "ical/import_uids.h"
#include "import_fixture.h"
#include "temp_dir.h"

namespace varnolik::ical {
namespace {

// Both observances start in 1601 and repeat yearly, so an event of 2026 is well inside them: -0800
// from the first Sunday of November, -0700 from the second Sunday of March. In January 09:00 here
// is 17:00 UTC, which a reader in Chicago sees at 11:00. An UNTIL of 20260126T170000Z is then
// exactly the start on the 26th, which still belongs to the series.
const std::string PACIFIC_ZONE =
    "BEGIN:VTIMEZONE\nTZID:Pacific Standard Time\n"
    "BEGIN:STANDARD\nDTSTART:16011104T020000\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\n"
    "TZOFFSETFROM:-0700\nTZOFFSETTO:-0800\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:16010311T020000\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\n"
    "TZOFFSETFROM:-0800\nTZOFFSETTO:-0700\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// Despite its name this zone is at +0100 from the last Sunday of March to the last Sunday of
// October. 09:30 on 15 June is 08:30 UTC and so 09:30 in London. Were the name taken for plain
// UTC, the event would land at 10:30.
const std::string GMT_ZONE =
    "BEGIN:VTIMEZONE\nTZID:GMT Standard Time\n"
    "BEGIN:STANDARD\nDTSTART:16011028T020000\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n"
    "TZOFFSETFROM:+0100\nTZOFFSETTO:+0000\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:16010325T010000\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\n"
    "TZOFFSETFROM:+0000\nTZOFFSETTO:+0100\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// One calendar body, the local zone it is read in, and the one month that is read back afterwards.
// Events of a body that fall in other months are imported too, but the expectation does not cover
// them.
struct PlacementCase {
    const char* name;
    const char* tz;
    std::string body;
    int year;
    int month;
    // Each entry is the day, the start of the slot and the slot's text. Where the event does not
    // begin at the slot's start, its exact time leads the text: "16 10:00 10:15 Standup" is an
    // event of 10:15 in the 10:00 slot.
    std::vector<std::string> expected;
};

// The whole month is compared, in slot order, so a missing occurrence, an extra one or one on the
// wrong day fails alike. Messages and status are left to the tests further down.
TEST(Import, PlacesEachEventAndOccurrenceAtItsLocalStart) {
    // Some results worked out: 09:00 at the file's own -0300 is 12:00 UTC, where the system's New
    // York would give 14:00. 09:00:30 rounds to 9:01 and stays in the 09:00 slot, while 09:30:29
    // rounds down to 9:30 and needs no time in its text. 23:59:30 on the 30th rounds to 0:00 on
    // the 31st, which is out of hours and takes that day's first free slot. From 2 January 1990 to
    // 13 January 2026 are 13160 days, exactly 940 fortnights.
    const std::vector<PlacementCase> cases{
        {"an Outlook weekly meeting in Pacific time, UNTIL in UTC, read in Chicago",
         "America/Chicago",
         "METHOD:REQUEST\n" + PACIFIC_ZONE +
             event("UID:040000008200E00074C5B7101A82E00800000000\nDTSTAMP:20260101T120000Z\n"
                   "DTSTART;TZID=\"Pacific Standard Time\":20260105T090000\n"
                   "DTEND;TZID=\"Pacific Standard Time\":20260105T093000\n"
                   "RRULE:FREQ=WEEKLY;UNTIL=20260126T170000Z;INTERVAL=1;BYDAY=MO;WKST=SU\n"
                   "SUMMARY:Weekly sync\n"),
         2026,
         1,
         {"05 11:00 Weekly sync", "12 11:00 Weekly sync", "19 11:00 Weekly sync", "26 11:00 Weekly sync"}},
        {"GMT Standard Time in British summer time, read in London",
         "Europe/London",
         GMT_ZONE + event("UID:summer\nDTSTAMP:20260101T120000Z\n"
                          "DTSTART;TZID=GMT Standard Time:20260615T093000\nSUMMARY:Summer meeting\n"),
         2026,
         6,
         {"15 09:30 Summer meeting"}},
        {"the file's own VTIMEZONE before the IANA zone of that name",
         "UTC",
         "BEGIN:VTIMEZONE\nTZID:America/New_York\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
         "TZOFFSETFROM:-0300\nTZOFFSETTO:-0300\nEND:STANDARD\nEND:VTIMEZONE\n" +
             event("UID:own\nDTSTART;TZID=America/New_York:20260115T090000\nSUMMARY:Own zone\n"),
         2026,
         1,
         {"15 12:00 Own zone"}},
        {"a file's zone that begins after the event: before it, the system's zone of that name",
         "UTC",
         "BEGIN:VTIMEZONE\nTZID:America/New_York\nBEGIN:DAYLIGHT\nDTSTART:20070311T020000\n"
         "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\nTZOFFSETFROM:-0500\nTZOFFSETTO:-0400\nEND:DAYLIGHT\n"
         "BEGIN:STANDARD\nDTSTART:20071104T020000\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\n"
         "TZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nEND:STANDARD\nEND:VTIMEZONE\n" +
             event("UID:2005\nDTSTART;TZID=America/New_York:20050715T100000\nSUMMARY:Summer 2005\n") +
             event("UID:2008\nDTSTART;TZID=America/New_York:20080715T090000\nSUMMARY:Summer 2008\n"),
         2005,
         7,
         {"15 14:00 Summer 2005"}},
        {"a zone no system knows that begins after the event: before it, its first TZOFFSETFROM",
         "UTC",
         "BEGIN:VTIMEZONE\nTZID:Head office\nBEGIN:STANDARD\nDTSTART:19981025T020000\n"
         "TZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nEND:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19990404T020000\n"
         "TZOFFSETFROM:-0500\nTZOFFSETTO:-0400\nEND:DAYLIGHT\nEND:VTIMEZONE\n" +
             event("UID:r\nDTSTART;TZID=Head office:19980312T083000\nSUMMARY:Before\n") +
             event("UID:s\nDTSTART;TZID=Head office:19981212T083000\nSUMMARY:After\n"),
         1998,
         3,
         {"12 12:30 Before"}},
        {"the file's own VTIMEZONE after the events that use it, an override before its series",
         "UTC",
         event("UID:late\nRECURRENCE-ID;TZID=America/New_York:20260113T090000\n"
               "DTSTART;TZID=America/New_York:20260113T100000\nSUMMARY:Moved\n") +
             event("UID:late\nDTSTART;TZID=America/New_York:20260106T090000\nRRULE:FREQ=WEEKLY;COUNT=3\n"
                   "SUMMARY:Late zone\n") +
             "BEGIN:VTIMEZONE\nTZID:America/New_York\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
             "TZOFFSETFROM:-0300\nTZOFFSETTO:-0300\nEND:STANDARD\nEND:VTIMEZONE\n",
         2026,
         1,
         {"06 12:00 Late zone", "13 13:00 Moved", "20 12:00 Late zone"}},
        {"a Windows zone name without its VTIMEZONE",
         "America/Chicago",
         event("UID:w\nDTSTART;TZID=W. Europe Standard Time:20260108T171500\nSUMMARY:Windows zone\n"),
         2026,
         1,
         {"08 10:00 10:15 Windows zone"}},
        {"UTC, an IANA name and floating times; starts off the half-hour keep their exact time",
         "Europe/Berlin",
         event("UID:u\nDTSTART:20260115T090000Z\nSUMMARY:From UTC\n") +
             event("UID:i\nDTSTART;TZID=America/New_York:20260115T050000\nSUMMARY:From New York\n") +
             event("UID:f\nDTSTART:20260116T101500\nSUMMARY:Standup\n") +
             event("UID:r\nDTSTART:20260115T131500\nSUMMARY:Review\n"),
         2026,
         1,
         {"15 10:00 From UTC", "15 11:00 From New York", "15 13:00 13:15 Review", "16 10:00 10:15 Standup"}},
        {"a start with seconds is at its nearest minute, written before the text when off the half-hour",
         "Europe/Berlin",
         event("UID:s1\nDTSTART:20260121T090030\nSUMMARY:Half a minute late\n") +
             event("UID:s2\nDTSTART:20260121T093029\nSUMMARY:Just after\n") +
             event("UID:s3\nDTSTART;TZID=America/New_York:20260121T044545\nSUMMARY:From New York\n") +
             event("UID:s4\nDTSTART:20260130T235930\nSUMMARY:Midnight\n"),
         2026,
         1,
         {"21 09:00 9:01 Half a minute late", "21 09:30 Just after", "21 10:30 10:46 From New York",
          "31 08:00 0:00 Midnight"}},
        {"all day and out of hours take the first free slots, after the day's own slots",
         "Europe/Berlin",
         event("UID:b\nDTSTART:20260116T070000\nSUMMARY:Breakfast\n") +
             event("UID:d\nDTSTART:20260116T193000\nSUMMARY:Dinner\n") +
             event("UID:h\nDTSTART;VALUE=DATE:20260116\nSUMMARY:Holiday\n") +
             event("UID:m\nDTSTART;VALUE=DATE:20260116\nDTEND;VALUE=DATE:20260116\nSUMMARY:Moving\n") +
             event("UID:e\nDTSTART:20260116T080000\nSUMMARY:Dentist\n"),
         2026,
         1,
         {"16 08:00 Dentist", "16 08:30 All day Holiday", "16 09:00 All day Moving",
          "16 09:30 7:00 Breakfast", "16 10:00 19:30 Dinner"}},
        {"a date UNTIL under a date-time start keeps the UNTIL day",
         "America/New_York",
         event("UID:until\nDTSTART;TZID=America/New_York:20260105T100000\nRRULE:FREQ=WEEKLY;UNTIL=20260119\n"
               "SUMMARY:Until day\n"),
         2026,
         1,
         {"05 10:00 Until day", "12 10:00 Until day", "19 10:00 Until day"}},
        {"an EXDATE in UTC against a local start",
         "America/New_York",
         event("UID:ex\nDTSTART;TZID=America/New_York:20260106T110000\nRRULE:FREQ=WEEKLY;COUNT=3\n"
               "EXDATE:20260113T160000Z\nSUMMARY:Exdated\n"),
         2026,
         1,
         {"06 11:00 Exdated", "20 11:00 Exdated"}},
        {"a RECURRENCE-ID override with its master, and one without",
         "Europe/Berlin",
         event("UID:series\nDTSTART:20260107T120000\nRRULE:FREQ=DAILY;COUNT=3\nSUMMARY:Series\n") +
             event(
                 "UID:series\nRECURRENCE-ID:20260108T120000\nDTSTART:20260108T150000\nSUMMARY:Moved one\n") +
             event("UID:orphan\nRECURRENCE-ID:20260110T120000\nDTSTART:20260110T130000\nSUMMARY:Orphan\n"),
         2026,
         1,
         {"07 12:00 Series", "08 15:00 Moved one", "09 12:00 Series", "10 13:00 Orphan"}},
        {"a RANGE=THISANDFUTURE override moves its occurrence and every later one, EXDATEs still out",
         "Europe/Berlin",
         event("UID:tf\nDTSTART:20260101T100000\nRRULE:FREQ=WEEKLY;COUNT=5\nEXDATE:20260122T100000\n"
               "SUMMARY:Weekly\n") +
             event("UID:tf\nRECURRENCE-ID;RANGE=THISANDFUTURE:20260108T100000\nDTSTART:20260108T143000\n"
                   "SUMMARY:Moved on\n") +
             event("UID:tf\nRECURRENCE-ID:20260115T100000\nDTSTART:20260115T090000\nSUMMARY:Once early\n"),
         2026,
         1,
         {"01 10:00 Weekly", "08 14:30 Moved on", "15 09:00 Once early", "29 14:30 Moved on"}},
        {"a fold inside a UTF-8 character, a newline in SUMMARY, no UID",
         "Europe/Berlin",
         event("DTSTART:20260120T100000\nSUMMARY:Caf\xC3\n \xA9 au lait\n") +
             event("DTSTART:20260120T110000\nSUMMARY:Line one\\nline two\n"),
         2026,
         1,
         {"20 10:00 Café au lait", "20 11:00 Line one line two"}},
        {"a fortnightly series from 1990 keeps its weeks",
         "Europe/Berlin",
         event("UID:old\nDTSTART:19900102T140000\nRRULE:FREQ=WEEKLY;INTERVAL=2\nSUMMARY:Fortnightly\n"),
         2026,
         1,
         {"13 14:00 Fortnightly", "27 14:00 Fortnightly"}},
        {"a series every 37 hours from 1980 keeps its step",
         "Europe/Berlin",
         event("UID:h\nDTSTART:19800229T090000\nRRULE:FREQ=HOURLY;INTERVAL=37;UNTIL=20260107T235959\n"
               "SUMMARY:Shift\n"),
         2026,
         1,
         {"02 10:00 Shift", "03 08:00 23:00 Shift", "05 12:00 Shift", "07 08:00 1:00 Shift"}},
    };
    for (const PlacementCase& c : cases) {
        // The bodies are written with bare line feeds, and iCalendar asks for CRLF, so each case
        // runs both ways. It matters most for the folded lines: one fold splits the two bytes of
        // é, which come together again only if lines are unfolded before the text is decoded.
        for (bool windowsLineEnds : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (windowsLineEnds ? " (CRLF)" : " (LF)"));
            zone(c.tz);
            // The second pass needs a directory of its own. In the first one's, the events would
            // already be there, the import would find them unchanged, and the comparison would
            // pass whatever became of the CRLF text.
            TempDir dir;
            std::string ics = calendar(c.body);
            importText(dir, windowsLineEnds ? crlf(ics) : ics);
            std::vector<std::string> got = slots(dir, c.year, c.month);
            EXPECT_EQ(got, c.expected);
        }
    }
}

// A written time is turned into an instant only when its zone differs from the local one. For a
// skipped time that uses the offset in force before the gap, for a repeated one the offset of its
// first occurrence. When the two zones are the same, the wall-clock time goes in as written.
TEST(Import, ATimeTheZoneSkipsHasTheOffsetBeforeTheGapOneItHasTwiceIsTheFirstButTheLocalZoneKeepsIt) {
    struct Case {
        const char* tz;
        const char* tzid;
        // A time as the file gives it, without a Z, so that the TZID alone decides what it means.
        const char* written;
        int year;
        int month;
        const char* expected;
    };
    // Berlin skips 02:30 on 29 March 2026: at the earlier +0100 it is 1:30 UTC. Apia left out all
    // of 30 December 2011: at the earlier -1000, 10:00 is 20:00 UTC. Berlin has 02:30 twice on 25
    // October: the first, at +0200, is 0:30 UTC. Read in Berlin itself, the skipped 2:30 stays
    // 2:30, where a detour through UTC would make it 3:30. The Windows name counts as the same
    // zone. Times outside the day's slots show up at 08:00 with the exact time in the text.
    const std::vector<Case> cases{
        {"UTC", "Europe/Berlin", "20260329T023000", 2026, 3, "29 08:00 1:30 Shift"},
        {"UTC", "America/New_York", "20070311T023000", 2007, 3, "11 08:00 7:30 Shift"},
        {"UTC", "Pacific/Apia", "20111230T100000", 2011, 12, "30 08:00 20:00 Shift"},
        {"UTC", "Europe/Berlin", "20261025T023000", 2026, 10, "25 08:00 0:30 Shift"},
        {"Europe/Berlin", "Europe/Berlin", "20260329T023000", 2026, 3, "29 08:00 2:30 Shift"},
        {"Europe/Berlin", "W. Europe Standard Time", "20260329T023000", 2026, 3, "29 08:00 2:30 Shift"},
        {"Pacific/Apia", "Pacific/Apia", "20111230T100000", 2011, 12, "30 10:00 Shift"},
        {"Europe/Berlin", "Europe/Berlin", "20261025T023000", 2026, 10, "25 08:00 2:30 Shift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tzid) + " " + c.written + " read in " + c.tz);
        zone(c.tz);
        TempDir dir;
        importText(dir, calendar(event(std::string("UID:s\nDTSTART;TZID=") + c.tzid + ":" + c.written +
                                       "\nSUMMARY:Shift\n")));
        // Comparing the whole month also shows that a time the zone has twice gives one entry and
        // not two.
        EXPECT_EQ(slots(dir, c.year, c.month), std::vector<std::string>{c.expected});
    }
}

// The range given by the options, or the default one around the current day, cuts the endless
// daily series. The two single events, centuries away on either side, show whether it applies to
// them as well: by default it does not, but an explicit --from or --to does leave them out.
TEST(Import, SeriesComeInFromAYearBeforeTodayToTwoAfterAndFromToSetTheDaysOfBoth) {
    zone("Europe/Berlin");
    const std::string ics =
        calendar(event("UID:daily\nDTSTART:20200101T090000\nRRULE:FREQ=DAILY\nSUMMARY:Daily\n") +
                 event("UID:old\nDTSTART:18500301T090000\nSUMMARY:Long ago\n") +
                 event("UID:far\nDTSTART:99991231T090000\nSUMMARY:Far ahead\n"));
    struct Case {
        const char* name;
        std::optional<Date> from;
        std::optional<Date> to;
        // Occurrences and single events together, since the summary line counts each slot filled
        // and not each VEVENT.
        int imported;
        int notImported = 0;
    };
    // The default range is 3 x 365 days plus one for the included end, 1096; the leap day of 2028
    // comes after it. From 1 January 2020 to 11 January 2025 are 1827 + 11 = 1838 days, and the
    // event of 1850 makes one more. From 2100 on nothing ends the series, so it stops at 5000
    // occurrences, with one count under "not imported" for it; the event of 9999 is the extra one.
    const std::vector<Case> cases{
        // 2025-01-10 .. 2028-01-10, both ends included, and both single events.
        {"by default", std::nullopt, std::nullopt, 1096 + 2},
        {"--from and --to, ends included", Date{2026, 1, 31}, Date{2026, 2, 2}, 3},
        // An end not given is open: the series from its start in 2020 on.
        {"--to alone", std::nullopt, Date{2025, 1, 11}, 1838 + 1},
        {"--from far ahead", Date{2100, 1, 1}, std::nullopt, 5000 + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ImportOptions options;
        options.from = c.from;
        options.to = c.to;
        Outcome run = importText(dir, ics, options);
        // A series cut short is enough for status 3, although thousands of its occurrences came
        // in.
        EXPECT_EQ(run.status, c.notImported > 0 ? 3 : 0);
        // Only the last line is compared, as the summary ends the report and lines about single
        // events may come before it.
        EXPECT_EQ(lines(run.err).back(), "imported " + std::to_string(c.imported) +
                                             ", unchanged 0, changed 0, not imported " +
                                             std::to_string(c.notImported));
    }
    // The range here spans the end of a month, one day on each side. Reading both months shows
    // that 30 January and 2 February stay out and that each day reaches its own month file.
    TempDir dir;
    ImportOptions options;
    options.from = Date{2026, 1, 31};
    options.to = Date{2026, 2, 1};
    importText(dir, ics, options);
    EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{"31 09:00 Daily"});
    EXPECT_EQ(slots(dir, 2026, 2), std::vector<std::string>{"01 09:00 Daily"});
}

// The same seven slots are stored twice, once directly with saveMonth and once by way of a
// calendar file and the import. The two month files must then be equal byte for byte.
TEST(Import, SlotsWrittenOutAsEventsComeBackByteForByte) {
    // Every byte 32..255 in the texts of seven slots, each written as an export writes it: the
    // slot's local time, the text in UTF-8 without its trailing blanks, escaped.
    zone("Europe/Berlin");
    CalendarState state;
    state.year = 2026;
    state.month = 3;
    AppointmentBook book;
    std::string body;
    // The 224 byte values fill seven texts of 32 bytes, so n runs from 0 to 6. byte is advanced by
    // the inner loop that fills a text, not here.
    for (int byte = 32, n = 0; byte < 256; ++n) {
        int day = 1 + n * 4;  // the 29th falls after the change to summer time
        // Half-hours count from 1 at 08:00. Steps of three alternate full and half hours: 1 is
        // 08:00, 4 is 09:30, 7 is 11:00, and the last, 19, is 17:00.
        int halfHour = 1 + n * 3;
        AppointmentSlot& slot =
            book.slots[slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(halfHour))];
        // A slot's text counts only with this flag set, so it goes in along with the bytes.
        slot.flag() = SLOT_IN_USE;
        std::array<std::uint8_t, SLOT_TEXT_BYTES> bytes{};
        // text() counts its bytes from 1 and the array from 0, hence i + 1. The first text begins
        // with byte 32, a blank, which has to survive the import although trailing blanks are
        // dropped.
        for (std::size_t i = 0; i < SLOT_TEXT_BYTES; ++i)
            bytes[i] = slot.text(i + 1) = static_cast<std::uint8_t>(byte < 256 ? byte++ : ' ');
        std::string summary;
        // In an iCalendar text value a backslash, comma or semicolon needs a backslash before it.
        // A line break would need one too, but no byte below 32 occurs here.
        for (char c : slotTextForReport(bytes)) {
            if (c == '\\' || c == ',' || c == ';') summary += '\\';
            summary += c;
        }
        char start[32];
        // For half-hour 4, (4 - 1) / 2 is 1 and makes the hour 9, and 3 % 2 * 30 makes the minutes
        // 30, so the start is 093000.
        std::snprintf(start, sizeof start, "202603%02dT%02d%02d00", day, 8 + (halfHour - 1) / 2,
                      (halfHour - 1) % 2 * 30);
        body += event("UID:round-" + std::to_string(n) + "\nDTSTART;TZID=Europe/Berlin:" + start +
                      "\nDURATION:PT30M\nSUMMARY:" + summary + "\n");
    }
    TempDir original;
    ASSERT_TRUE(saveMonth(monthOf(state), book, original.data()).ok);

    TempDir imported;
    Outcome run = importText(imported, crlf(calendar(body)));
    // Status 0 says more than that the events came in: a text altered on the way would have been
    // counted as changed and ended with 3.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(imported.read("Mar2026apt.dat"), original.read("Mar2026apt.dat"));
}

// toSlotText joins the prefix and the summary, converts them to the slot's 32 bytes and remembers
// what was lost. describeLosses puts those losses into words, and changed() must agree with it on
// whether there were any.
TEST(SlotText, KeepsWhatCodePage437HasAndReportsEveryLoss) {
    struct Case {
        // Goes before the summary and takes its share of the 32 bytes: "10:15 " uses 6 and leaves
        // 26, so the summary ends after "too long for".
        const char* prefix;
        const char* summary;
        const char* stored;
        // Several losses are joined in a fixed order, not in that of the text: in the case that
        // begins with € the line break is named first, although the euro sign comes before it.
        const char* losses;  // empty: none
    };
    // The length is checked after conversion. € becomes the three letters EUR, so "EUR and a line
    // that runs too lon" already fills 32 bytes and the g is cut. Blanks at the end that do not
    // fit are no loss and go unreported. An accent written as a separate character is joined to
    // its letter and is no loss either.
    const std::vector<Case> cases{
        {"", "Café", "Café", ""},
        {"", "Cafe\xCC\x81", "Café", ""},  // e and a combining accent: the code page's é
        {"", "\xE2\x80\x9EHallo\xE2\x80\x9C", "\"Hallo\"", "characters transliterated"},
        {"", "5 \xE2\x82\xAC", "5 EUR", "characters transliterated"},
        {"", "Party \xF0\x9F\x8E\x89", "Party ?", "characters without a code page 437 form made ?"},
        {"",
         "a\xFF"
         "b",
         "a?b", "characters without a code page 437 form made ?"},
        {"", "\xE2\x99\xAA song", "? song",
         "characters without a code page 437 form made ?"},  // ♪ is byte 13
        {"",
         "a\tb\nc\x7F"
         "d",
         "a b c d", "line breaks or control characters made blanks"},
        {"10:15 ", "A summary far too long for one slot", "10:15 A summary far too long for",
         "cut to 32 bytes"},
        {"", "Exactly thirty-two bytes of text", "Exactly thirty-two bytes of text", ""},
        {"", "Exactly thirty-two bytes of text   ", "Exactly thirty-two bytes of text", ""},
        {"", "€ and a line\nthat runs too long", "EUR and a line that runs too lon",
         "line breaks or control characters made blanks, characters transliterated, cut to 32 bytes"},
        // Whole words of another script come out as a reading, which says so.
        {"", "日本語の会議", "ribenyunohuiyi",
         "Han characters spelt as Chinese pinyin, letters of another script spelt in Latin letters"},
        {"", "Встреча", "Vstreca", "letters of another script spelt in Latin letters"},
        {"", "Встреча, Őr", "Vstreca, Or",
         "characters transliterated, letters of another script spelt in Latin letters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        SlotText text = toSlotText(c.prefix, c.summary);
        EXPECT_EQ(slotTextForReport(text.bytes), c.stored);
        EXPECT_EQ(describeLosses(text), c.losses);
        // An empty string has its terminator as first character, so this is true exactly for the
        // cases that list a loss.
        EXPECT_EQ(text.changed(), *c.losses != '\0');
    }
}

TEST(SlotText, EveryCodePage437GlyphFrom32UpComesBackAsItsByte) {
    for (int byte = 32; byte < 256; ++byte) {
        std::array<std::uint8_t, SLOT_TEXT_BYTES> one{};
        one.fill(' ');
        one[0] = static_cast<std::uint8_t>(byte);
        // With something after it, the byte under test is never at the end of the text. Otherwise
        // the blank, byte 32, would be dropped as padding and the round trip would show nothing.
        one[1] = 'x';
        SlotText text = toSlotText("", slotTextForReport(one));
        EXPECT_EQ(text.bytes[0], byte) << "byte " << byte;
        // The byte alone could come back right while the text was still marked as altered, and an
        // import would then report the event and end with status 3.
        EXPECT_FALSE(text.changed()) << "byte " << byte;
    }
}

// One input with everything the import says and leaves behind: 0 when all came in as it was, 3
// when an event was left out, a text altered or the file cut short, 1 when nothing could be
// imported at all.
struct StatusCase {
    const char* name;
    std::string ics;
    int status;
    std::vector<std::string> report;  // "<file>" stands for the input's name
    std::vector<std::string> january;
};

TEST(Import, ReportsEveryEventLeftOutAndEndsWithItsStatus) {
    zone("Europe/Berlin");
    // Stands beside the bad event in many cases, to show that one event's trouble does not keep
    // the others out.
    const std::string whole = event("UID:w\nDTSTART:20260115T100000\nSUMMARY:Whole\n");
    // An altered text is stored, but is counted under "changed" and not under "imported". A zone
    // definition that cannot be used falls back on the system's zone of that name: 05:30 in New
    // York and 19:00 in Tokyo are 11:30 and 11:00 in Berlin. Where no system zone has the name,
    // the event is refused. 23:30 UTC on the last day of 9999 is 00:30 in Berlin on the first day
    // of year 10000, so the local day decides, not the written one.
    const std::vector<StatusCase> cases{
        {"everything comes in",
         calendar(whole),
         0,
         {"imported 1, unchanged 0, changed 0, not imported 0"},
         {"15 10:00 Whole"}},
        {"an event without DTSTART",
         calendar(whole + event("UID:n\nSUMMARY:Lunch\n")),
         3,
         {"(no start) Lunch: not imported: it has no start (DTSTART)",
          "imported 1, unchanged 0, changed 0, not imported 1"},
         {"15 10:00 Whole"}},
        {"a TZID nothing resolves",
         calendar(whole + event("UID:t\nDTSTART;TZID=Mars/Olympus:20260116T100000\nSUMMARY:Call\n")),
         3,
         {"2026-01-16 10:00 Call: not imported: time zone \"Mars/Olympus\" is not known",
          "imported 1, unchanged 0, changed 0, not imported 1"},
         {"15 10:00 Whole"}},
        {"a VTIMEZONE without observances, or with one without offsets, under a name no system has",
         calendar(whole + "BEGIN:VTIMEZONE\nTZID:Head office\nEND:VTIMEZONE\n" +
                  "BEGIN:VTIMEZONE\nTZID:Branch\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
                  "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
                  "DTSTART:19700329T020000\nTZNAME:CEST\nEND:DAYLIGHT\nEND:VTIMEZONE\n" +
                  event("UID:h\nDTSTART;TZID=Head office:20260116T100000\nSUMMARY:Call\n") +
                  event("UID:b\nDTSTART;TZID=Branch:20260117T100000\nSUMMARY:Visit\n")),
         3,
         {"2026-01-16 10:00 Call: not imported: time zone \"Head office\" is not known",
          "2026-01-17 10:00 Visit: not imported: time zone \"Branch\" is not known",
          "imported 1, unchanged 0, changed 0, not imported 2"},
         {"15 10:00 Whole"}},
        {"a VTIMEZONE without observances under an IANA or a Windows name: the system's zone",
         calendar("BEGIN:VTIMEZONE\nTZID:America/New_York\nEND:VTIMEZONE\n"
                  "BEGIN:VTIMEZONE\nTZID:Tokyo Standard Time\nEND:VTIMEZONE\n" +
                  event("UID:n\nDTSTART;TZID=America/New_York:20260115T053000\nSUMMARY:New York\n") +
                  event("UID:t\nDTSTART;TZID=Tokyo Standard Time:20260115T190000\nSUMMARY:Tokyo\n")),
         0,
         {"imported 2, unchanged 0, changed 0, not imported 0"},
         {"15 11:00 Tokyo", "15 11:30 New York"}},
        {"an EXDATE or RECURRENCE-ID in a zone nothing resolves",
         calendar(whole +
                  event("UID:s\nDTSTART:20260116T100000\nRRULE:FREQ=DAILY;COUNT=2\n"
                        "EXDATE;TZID=Mars/Olympus:20260117T100000\nSUMMARY:Series\n") +
                  event("UID:o\nRECURRENCE-ID;TZID=Mars/Olympus:20260118T100000\nDTSTART:20260118T110000\n"
                        "SUMMARY:Override\n")),
         3,
         {"2026-01-16 10:00 Series: not imported: time zone \"Mars/Olympus\" of its EXDATE is not known",
          "2026-01-18 11:00 Override: not imported: time zone \"Mars/Olympus\" of its RECURRENCE-ID is not "
          "known",
          "imported 1, unchanged 0, changed 0, not imported 2"},
         {"15 10:00 Whole"}},
        {"a DTSTART that cannot be read",
         calendar(whole + event("UID:b\nDTSTART:2026011\nSUMMARY:Broken\n")),
         3,
         {"(no start) Broken: not imported: its DTSTART cannot be read",
          "imported 1, unchanged 0, changed 0, not imported 1"},
         {"15 10:00 Whole"}},
        {"a start that is no real date",
         calendar(whole + event("UID:x\nDTSTART:20261332T100000\nSUMMARY:Nowhen\n")),
         3,
         {"2026-13-32 10:00 Nowhen: not imported: its start is no real date and time",
          "imported 1, unchanged 0, changed 0, not imported 1"},
         {"15 10:00 Whole"}},
        {"a start whose local day is past the calendar's last year",
         calendar(whole + event("UID:y\nDTSTART:99991231T233000Z\nSUMMARY:Late\n")),
         3,
         {"10000-01-01 00:30 Late: not imported: its year is not one the calendar shows (1 to 9999)",
          "imported 1, unchanged 0, changed 0, not imported 1"},
         {"15 10:00 Whole"}},
        {"a file cut off in the middle of an event",
         "BEGIN:VCALENDAR\nVERSION:2.0\n" + whole +
             "BEGIN:VEVENT\nUID:h\nDTSTART:20260116T100000\nSUMMARY:Half\n",
         3,
         {"2026-01-16 10:00 Half: not imported: the file ends inside this event",
          "<file>: the file ends before the calendar's END:VCALENDAR; only whole events were read",
          "imported 1, unchanged 0, changed 0, not imported 1"},
         {"15 10:00 Whole"}},
        {"a file cut off after a whole event",
         "BEGIN:VCALENDAR\nVERSION:2.0\n" + whole,
         3,
         {"<file>: the file ends before the calendar's END:VCALENDAR; only whole events were read",
          "imported 1, unchanged 0, changed 0, not imported 0"},
         {"15 10:00 Whole"}},
        {"a summary changed in text",
         calendar(event("UID:c\nDTSTART:20260115T100000\nSUMMARY:Rent 500 \xE2\x82\xAC\n")),
         3,
         {"2026-01-15 10:00 Rent 500 €: imported as \"Rent 500 EUR\" (characters transliterated)",
          "imported 0, unchanged 0, changed 1, not imported 0"},
         {"15 10:00 Rent 500 EUR"}},
        {"no calendar in the file",
         "Hello, this is not a calendar\n",
         1,
         {"varnolik-cli: <file>: no iCalendar data (BEGIN:VCALENDAR) in it; nothing imported"},
         {}},
        {"an empty file",
         "",
         1,
         {"varnolik-cli: <file>: no iCalendar data (BEGIN:VCALENDAR) in it; nothing imported"},
         {}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Outcome run = importText(dir, c.ics);
        EXPECT_EQ(run.status, c.status);
        std::vector<std::string> expected;
        // A copy, because the placeholder is replaced in it; the input's name is known only once
        // the import has run.
        for (std::string line : c.report) {
            if (std::size_t at = line.find("<file>"); at != std::string::npos) line.replace(at, 6, run.file);
            expected.push_back(line);
        }
        EXPECT_EQ(lines(run.err), expected);
        // Checked for the refused files too, where the empty list means that no slot was filled.
        EXPECT_EQ(slots(dir, 2026, 1), c.january);
    }
}

TEST(Import, ATzidIsNeverTakenForAPath) {
    // libical looks up names it does not list as files under the zoneinfo directory; a TZID
    // leading from there to a FIFO would block the import for good.
    zone("Europe/Berlin");
    TempDir dir;
    std::string fifo = (dir.path() / "fifo").string();
    // Opening a FIFO for reading waits for a writer, and there is none. A lookup that followed the
    // path would therefore show as a test that hangs, not as a failed expectation.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The four steps up lead from /usr/share/zoneinfo to the root, where a further ".." stays in
    // place. The absolute path of the FIFO follows directly.
    std::string tzid = "../../../.." + fifo;
    Outcome run =
        importText(dir, calendar(event("UID:p\nDTSTART;TZID=" + tzid + ":20260115T100000\nSUMMARY:Path\n")));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(lines(run.err).front(),
              "2026-01-15 10:00 Path: not imported: time zone \"" + tzid + "\" is not known");
}

TEST(Import, AFileThatCannotBeReadStopsBeforeAnythingIsWritten) {
    zone("Europe/Berlin");
    TempDir dir;
    std::string good = (dir.path() / "good.ics").string();
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the import reads it.
    std::ofstream(good) << calendar(event("UID:g\nDTSTART:20260115T100000\nSUMMARY:Good\n"));
    ImportOptions options;
    // The readable file comes first on purpose: its event must not be stored before the second
    // file turns out to be missing.
    options.files = {good, (dir.path() / "missing.ics").string()};
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(runImport(options, dir.data(), TODAY, in, out, err), 1);
    EXPECT_EQ(err.str(),
              "varnolik-cli: " + options.files[1] + ": No such file or directory; nothing imported\n");
    // Only the input is there: neither a month file nor a UID list was begun.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"good.ics"});

    // So does a data directory that is not there.
    options.files = {good};
    DataDirectory nowhere{dir.path() / "nowhere"};
    // The streams are shared by all the runs of this test and err keeps growing, which is why its
    // text is compared only after the first run.
    EXPECT_EQ(runImport(options, nowhere, TODAY, in, out, err), 1);
    // A mistyped directory must not be created by the import.
    EXPECT_FALSE(std::filesystem::exists(nowhere.path));

    // Standard input is a file like the others.
    options.files = {"-"};
    std::istringstream piped(calendar(event("UID:p\nDTSTART:20260115T110000\nSUMMARY:Piped\n")));
    EXPECT_EQ(runImport(options, dir.data(), TODAY, piped, out, err), 0);
    EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{"15 11:00 Piped"});
}

TEST(Import, ASecondImportOfTheSameFileChangesNothing) {
    zone("Europe/Berlin");
    TempDir dir;
    // Each event has its own way of being recognised again. The holiday takes the day's first free
    // slot, and on the second run must find the one it holds instead of taking the next. One event
    // has no UID to go by, and the weekly series reaches from 5 January to 9 February, into a
    // second month file.
    const std::string ics =
        calendar(event("UID:a\nDTSTART:20260115T100000\nSUMMARY:Standup\n") +
                 event("UID:b\nDTSTART;VALUE=DATE:20260115\nSUMMARY:Holiday\n") +
                 event("DTSTART:20260115T200000\nSUMMARY:No UID late\n") +
                 event("UID:c\nDTSTART:20260105T093000\nRRULE:FREQ=WEEKLY;COUNT=6\nSUMMARY:Weekly\n"));
    Outcome first = importText(dir, ics);
    ASSERT_EQ(first.status, 0) << first.err;
    auto january = dir.read("Jan2026apt.dat");
    auto february = dir.read("Feb2026apt.dat");
    auto uids = dir.read(UID_STORE_FILE);
    // Two missing files would compare equal below, so the first import must really have written
    // all three.
    ASSERT_TRUE(january && february && uids);

    Outcome second = importText(dir, ics);
    EXPECT_EQ(second.status, 0);
    // One each for the standup, the holiday and the event without UID, and six for the series make
    // nine.
    EXPECT_EQ(second.err, "imported 0, unchanged 9, changed 0, not imported 0\n");
    EXPECT_EQ(dir.read("Jan2026apt.dat"), january);
    EXPECT_EQ(dir.read("Feb2026apt.dat"), february);
    EXPECT_EQ(dir.read(UID_STORE_FILE), uids);
}

// The slot is filled directly and not by an import, so no UID record speaks for its text. Such
// text is overwritten only with --replace, and even then the report quotes what was lost.
TEST(Import, ASlotHoldingOtherTextIsLeftAloneUnlessReplace) {
    zone("Europe/Berlin");
    const std::string ics = calendar(event("UID:s\nDTSTART:20260115T100000\nSUMMARY:Standup\n"));
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "--replace" : "without --replace");
        TempDir dir;
        CalendarState state;
        state.year = 2026;
        state.month = 1;
        AppointmentBook book;
        // Padded with blanks to the full 32 bytes, as the loop below copies that many.
        const std::string dentist = "Dentist                         ";
        // Half-hour 5 is 10:00, two hours after the first slot at 08:00, and so the very slot the
        // event wants.
        book.slots[slotNumber(15, 5)].flag() = SLOT_IN_USE;
        for (std::size_t i = 0; i < SLOT_TEXT_BYTES; ++i)
            book.slots[slotNumber(15, 5)].text(i + 1) = dentist[i];
        ASSERT_TRUE(saveMonth(monthOf(state), book, dir.data()).ok);

        ImportOptions options;
        options.replace = replace;
        Outcome run = importText(dir, ics, options);
        if (!replace) {
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(
                lines(run.err),
                (std::vector<std::string>{
                    "2026-01-15 10:00 Standup: not imported: 10:00 already holds \"Dentist\" (--replace "
                    "overwrites it)",
                    "imported 0, unchanged 0, changed 0, not imported 1"}));
            EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{"15 10:00 Dentist"});
        } else {
            // A replacement is reported but is no failure: the event came in whole, so the status
            // stays 0.
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(lines(run.err),
                      (std::vector<std::string>{"2026-01-15 10:00 Standup: replaced \"Dentist\"",
                                                "imported 1, unchanged 0, changed 0, not imported 0"}));
            EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{"15 10:00 Standup"});
        }
    }
}

// A dry run decides as a real one would, down to status 3 for the event without a start. The slots
// it would fill go to standard output, the messages and the summary to the error stream.
TEST(Import, ADryRunSaysWhatItWouldDoAndWritesNothing) {
    zone("Europe/Berlin");
    TempDir dir;
    ImportOptions options;
    options.dryRun = true;
    Outcome run = importText(dir,
                             calendar(event("UID:s\nDTSTART:20260115T101500\nSUMMARY:Standup\n") +
                                      event("UID:n\nSUMMARY:No start\n")),
                             options);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "would import 2026-01-15 10:00 10:15 Standup\n");
    EXPECT_EQ(lines(run.err).back(),
              "dry run, nothing written: imported 1, unchanged 0, changed 0, not imported 1");
    EXPECT_EQ(dir.names(), std::vector<std::string>{std::filesystem::path(run.file).filename().string()});
}

TEST(Import, ImportsWhileTheCalendarRunsButNotBesideAnotherImportOrSync) {
    zone("Europe/Berlin");
    TempDir dir;
    // Held in a named object through the rest of the test, so both imports below run with the
    // calendar's lock taken.
    InstanceLock calendarRunning = InstanceLock::take(dir.data());
    ASSERT_EQ(calendarRunning.outcome(), InstanceLock::Outcome::Held);
    const std::string ics = calendar(event("UID:s\nDTSTART:20260115T100000\nSUMMARY:Standup\n"));
    Outcome run = importText(dir, ics);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "imported 1, unchanged 0, changed 0, not imported 0\n");
    EXPECT_TRUE(dir.exists("Jan2026apt.dat"));
    EXPECT_TRUE(dir.exists(UID_STORE_FILE));

    // The companion lock is a second one beside the calendar's: it can be taken here while the
    // first is still held. The import needs it for itself, and so the holder's name and process
    // turn up in its refusal.
    InstanceLock syncRunning = InstanceLock::take(dir.data(), RunLock::Companion, "varnolik-cli sync");
    ASSERT_EQ(syncRunning.outcome(), InstanceLock::Outcome::Held);
    auto january = dir.read("Jan2026apt.dat");
    Outcome refused = importText(dir, calendar(event("UID:t\nDTSTART:20260116T100000\nSUMMARY:Review\n")));
    EXPECT_EQ(refused.status, 1);
    // The test itself holds the lock, so the process named is its own.
    EXPECT_EQ(refused.err, "varnolik-cli: varnolik-cli sync is already at work in this directory (process " +
                               std::to_string(::getpid()) + "); nothing imported\n");
    // The refused event belongs to January as well, so a write despite the lock would show in this
    // file.
    EXPECT_EQ(dir.read("Jan2026apt.dat"), january);
}

// A month file another program holds the write lock of for the whole wait is not written, and
// the one that holds it is named.
TEST(Import, AMonthFileBeingWrittenByAnotherIsNamedAndLeft) {
    zone("Europe/Berlin");
    TempDir dir;
    dir.write("Jan2026apt.dat", varnolik::testing::record16(1, std::string("Dentist").append(25, ' ')));
    auto january = dir.read("Jan2026apt.dat");
    // Two pipes keep the processes in step: over ready the child says that it has the lock, over
    // done it learns that it may let go. Without them the import might run before the lock is
    // taken or after it is gone.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    // The lock is held by a process of its own, so the one the message names can be told from the
    // importing one.
    pid_t holder = ::fork();
    if (holder == 0) {
        ::close(done[1]);
        // The child plays the running calendar, which holds its instance lock as well as the lock
        // on the month file.
        InstanceLock calendar = InstanceLock::take(dir.data());
        FileWriteLock lock =
            FileWriteLock::take(dir.data(), "Jan2026apt.dat", "varnolik", std::chrono::seconds(5));
        char said = lock.held() ? 'y' : 'n';
        if (::write(ready[1], &said, 1) != 1) ::_exit(1);
        char told = 0;
        // Blocks until the parent closes its end of the pipe, which arrives here as end of file.
        // The child had to close its own copy of that end first, or the end of file would never
        // come. Leaving through _exit keeps the child from running on into the remaining tests or
        // the parent's destructors.
        if (::read(done[0], &told, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(done[0]);
    char said = 0;
    // Waits for the child's answer; only a 'y' means that the lock is held when the import starts.
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    ImportOptions options;
    // The holder lets go only after the import has returned, so any wait runs out in full. A fifth
    // of a second keeps the test short.
    options.lockWait = std::chrono::milliseconds(200);
    Outcome run =
        importText(dir, calendar(event("UID:s\nDTSTART:20260115T100000\nSUMMARY:Standup\n")), options);
    ::close(done[1]);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "varnolik-cli: Jan2026apt.dat is being written by varnolik (process " +
                           std::to_string(holder) +
                           ")\nvarnolik-cli: months written: none; not written: Jan2026apt.dat\n"
                           "imported 0, unchanged 0, changed 0, not imported 0\n");
    EXPECT_EQ(dir.read("Jan2026apt.dat"), january);
}

TEST(Import, AMonthFileCutOffByAKilledInPlaceWriteIsPutBackBeforeItIsRead) {
    zone("Europe/Berlin");
    TempDir dir;
    // The calendar was writing Jan2026apt.dat in place behind its journal when it was killed.
    varnolik::testing::Bytes whole = varnolik::testing::record16(1, std::string("Dentist").append(25, ' '));
    dir.write("Jan2026apt.dat", whole);
    varnolik::testing::Bytes next = varnolik::testing::record16(1, std::string("Optician").append(24, ' '));
    // The journal gets both the old and the new bytes before the file is touched. Nothing here
    // finishes it, which is how a killed writer leaves it.
    Journal journal = beginJournal(dir.data(), "Jan2026apt.dat", dir.path() / "Jan2026apt.dat", whole, next);
    ASSERT_TRUE(journal.ok) << journal.reason;
    // Half the new record over the old one.
    varnolik::testing::Bytes half = whole;
    // Only the first six bytes are overwritten, so the file keeps its length and its size does not
    // give the interrupted write away.
    std::copy(next.begin(), next.begin() + 6, half.begin());
    dir.write("Jan2026apt.dat", half);
    Outcome run = importText(dir, calendar(event("UID:s\nDTSTART:20260102T100000\nSUMMARY:Standup\n")));
    EXPECT_EQ(run.status, 0) << run.err;
    // The old text is back, neither the new one nor a mixture, and the import added its event to
    // the restored month instead of to the damaged one.
    EXPECT_EQ(slots(dir, 2026, 1), (std::vector<std::string>{"01 08:00 Dentist", "02 10:00 Standup"}));
}

// The steps share one directory and build on each other, so their order matters. SEQUENCE decides
// which copy is newer, and DTSTAMP does when the sequences are equal.
TEST(Import, AnUpdatedCopyMovesItsSlotAndAnOlderOneChangesNothing) {
    zone("Europe/Berlin");
    TempDir dir;
    auto copy = [](const char* sequence, const char* stamp, const char* start, const char* summary) {
        return calendar(event(std::string("UID:meeting-1@example.com\nSEQUENCE:") + sequence +
                              "\nDTSTAMP:" + stamp + "\nDTSTART:" + start + "\nSUMMARY:" + summary + "\n"));
    };
    struct Step {
        const char* name;
        std::string ics;
        std::vector<std::string> report;
        std::vector<std::string> january;
    };
    // The third step brings back the first invitation after the event has moved. Its SEQUENCE 0 is
    // below the stored 1, so it is counted as unchanged and the 15th stays empty. The fourth keeps
    // SEQUENCE 1 and wins by its later DTSTAMP; as the slot is the same, the text is updated in
    // place.
    const std::vector<Step> steps{
        {"the invitation",
         copy("0", "20260101T100000Z", "20260115T100000", "Planning"),
         {"imported 1, unchanged 0, changed 0, not imported 0"},
         {"15 10:00 Planning"}},
        {"moved to the next day by a later SEQUENCE",
         copy("1", "20260101T100000Z", "20260116T110000", "Planning"),
         {"2026-01-15 10:00 Planning: removed, an updated copy of the event replaces it",
          "imported 1, unchanged 0, changed 0, not imported 0"},
         {"16 11:00 Planning"}},
        {"the first invitation again",
         copy("0", "20260101T100000Z", "20260115T100000", "Planning"),
         {"imported 0, unchanged 1, changed 0, not imported 0"},
         {"16 11:00 Planning"}},
        {"renamed in place by a later DTSTAMP",
         copy("1", "20260102T100000Z", "20260116T110000", "Planning (room 2)"),
         {"2026-01-16 11:00 Planning (room 2): updated, was \"Planning\"",
          "imported 1, unchanged 0, changed 0, not imported 0"},
         {"16 11:00 Planning (room 2)"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Outcome run = importText(dir, step.ics);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(lines(run.err), step.report);
        EXPECT_EQ(slots(dir, 2026, 1), step.january);
    }

    // Two copies of one event in the files: only the later one comes in.
    TempDir both;
    // The newer copy stands first in the file, so simply letting the last one win would give the
    // wrong slot. The older one is counted as unchanged.
    Outcome twoCopies =
        importText(both, calendar(event("UID:m\nSEQUENCE:3\nDTSTART:20260120T100000\nSUMMARY:Later\n") +
                                  event("UID:m\nSEQUENCE:2\nDTSTART:20260120T090000\nSUMMARY:Earlier\n")));
    EXPECT_EQ(twoCopies.err, "imported 1, unchanged 1, changed 0, not imported 0\n");
    EXPECT_EQ(slots(both, 2026, 1), std::vector<std::string>{"20 10:00 Later"});

    // A slot the user has typed over since is theirs: an update leaves it and adds its own.
    CalendarState state;
    state.year = 2026;
    state.month = 1;
    AppointmentBook book;
    // The month is loaded before it is altered, so that saving it keeps what the import put there.
    loadMonth(monthOf(state), book, dir.data());
    // Half-hour 7 on the 16th is the 11:00 slot the meeting was moved to. One changed letter is
    // enough for the slot no longer to hold the text the import stored, and it counts as the
    // user's from then on.
    book.slots[slotNumber(16, 7)].text(1) = 'p';
    ASSERT_TRUE(saveMonth(monthOf(state), book, dir.data()).ok);
    Outcome run = importText(dir, copy("2", "20260102T100000Z", "20260117T110000", "Planning"));
    EXPECT_EQ(run.status, 0);
    // The meeting now stands there twice: the edited slot is neither moved nor removed, and
    // SEQUENCE 2 gets a slot of its own.
    EXPECT_EQ(slots(dir, 2026, 1),
              (std::vector<std::string>{"16 11:00 planning (room 2)", "17 11:00 Planning"}));
}

TEST(Import, OfTwoFilesOfOneMonthInOtherCasesTheOneUsedIsNamed) {
    zone("Europe/Berlin");
    TempDir dir;
    importText(dir, calendar(event("UID:a\nDTSTART:19880201T090000\nSUMMARY:First\n")));
    const auto original = dir.read("Feb88apt.dat");
    ASSERT_TRUE(original.has_value());
    // The month goes back under two other spellings of its name, with the same bytes in both. This
    // needs a file system that tells upper from lower case.
    std::filesystem::remove(dir.path() / "Feb88apt.dat");
    dir.write("feb88apt.dat", *original);
    dir.write("FEB88apt.DAT", *original);

    Outcome run = importText(dir, calendar(event("UID:b\nDTSTART:19880202T090000\nSUMMARY:Second\n")));
    // The event came in, yet the status is 3, because the file set aside wants the user's
    // attention.
    EXPECT_EQ(run.status, 3);
    ASSERT_EQ(lines(run.err).size(), 2u) << run.err;
    const std::string said = lines(run.err)[0];
    // Either of the two may be the one used. The test takes the answer from the message and then
    // holds the import to it.
    const bool lower = said.find("feb88apt.dat is used") != std::string::npos;
    const std::string used = lower ? "feb88apt.dat" : "FEB88apt.DAT";
    const std::string other = lower ? "FEB88apt.DAT" : "feb88apt.dat";
    EXPECT_EQ(said, "varnolik-cli: " + used + " and " + other + " both hold February 1988; " + used +
                        " is used, " + other + " is left as it is");
    EXPECT_EQ(lines(run.err)[1], "imported 1, unchanged 0, changed 0, not imported 0");
    // The file named as used must have taken the new event, and the other must not have changed by
    // a byte.
    EXPECT_NE(dir.read(used), original);
    EXPECT_EQ(dir.read(other), original);
}

TEST(Import, AFailedWriteSaysWhichMonthsWereWrittenAndWhichNot) {
    zone("Europe/Berlin");
    TempDir dir;
    std::string body = event("UID:jan\nDTSTART:20260115T100000\nSUMMARY:January\n");
    // Six records of 34 bytes are 204, just over the limit of 200 set below. March is again a
    // single record and would fit, so its absence shows that the writing stops at the first month
    // that fails.
    for (int day = 1; day <= 6; ++day)
        body += event("UID:feb" + std::to_string(day) + "\nDTSTART:202602" + (day < 10 ? "0" : "") +
                      std::to_string(day) + "T100000\nSUMMARY:February\n");
    body += event("UID:mar\nDTSTART:20260301T100000\nSUMMARY:March\n");
    std::string file = (dir.path() / "input.ics").string();
    std::ofstream(file) << calendar(body);
    std::string errFile = (dir.path() / "err.txt").string();

    // January (34 bytes) and the UID list fit under the limit; February's 204 bytes do not.
    pid_t child = fork();
    // The limit is set in a child, because hard and soft limit are both lowered and an ordinary
    // process cannot raise the hard one again. It applies to each file written, not to their sum.
    // With SIGXFSZ ignored, a write beyond it fails with "File too large" instead of killing the
    // process.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            200, 200
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ImportOptions options;
        options.files = {file};
        std::istringstream in;
        std::ostringstream out;
        // The child's memory is not the parent's, so the messages travel through a file. That file
        // is under the same limit: the three expected lines take 198 of its 200 bytes, and a
        // longer message would arrive cut off.
        std::ofstream err(errFile);
        int status = runImport(options, dir.data(), TODAY, in, out, err);
        // _exit flushes no streams and runs no destructors, so the messages must be on disk before
        // it.
        err.close();
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream errIn(errFile);
    std::string err((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
    // The summary counts what reached the disk: one event of eight, though all of them had been
    // placed.
    EXPECT_EQ(lines(err),
              (std::vector<std::string>{
                  "varnolik-cli: Cannot save Feb2026apt.dat: File too large",
                  "varnolik-cli: months written: Jan2026apt.dat; not written: Feb2026apt.dat, Mar2026apt.dat",
                  "imported 1, unchanged 0, changed 0, not imported 0"}));
    EXPECT_EQ(slots(dir, 2026, 1), std::vector<std::string>{"15 10:00 January"});
    EXPECT_FALSE(dir.exists("Feb2026apt.dat"));
    EXPECT_FALSE(dir.exists("Mar2026apt.dat"));
    // The UID list holds what was written, and no more.
    auto uids = dir.read(UID_STORE_FILE);
    ASSERT_TRUE(uids);
    // A record for an unwritten month would make the next import take its event for one already
    // placed, so a second try would not bring it in.
    std::optional<std::vector<UidRecord>> placed = parseUidStore(std::string(uids->begin(), uids->end()));
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->size(), 1u);
    EXPECT_EQ((*placed)[0].uid, "jan");
}

TEST(UidStore, ReadsBackWhatItWrites) {
    UidRecord odd;
    // A blank, a percent sign, a line feed and bytes outside ASCII: characters that could break a
    // list kept in lines if they were written as they are.
    odd.uid = "a b%c\n\xC3\xA9@example.com/1";
    odd.version = {7, "20260101T101010"};
    odd.date = {2026, 2, 28};
    // Half-hour 22 is 18:30, counted from 1 at 08:00.
    odd.halfHour = 22;
    odd.text.fill(' ');
    odd.text[0] = 0xFF;
    odd.text[1] = '\n';
    UidRecord plain;
    plain.uid = "x";
    // The first year the calendar shows, and earlier than the other record's date although this
    // record is passed second.
    plain.date = {1, 1, 1};
    plain.text.fill('A');
    std::vector<std::uint8_t> bytes = formatUidStore({odd, plain});
    std::string text(bytes.begin(), bytes.end());
    // Two records and one line besides them. The line feeds in the UID and in the text must not
    // have added any.
    EXPECT_EQ(lines(text).size(), 3u) << text;
    std::optional<std::vector<UidRecord>> read = parseUidStore(text);
    ASSERT_TRUE(read);
    const std::vector<UidRecord>& back = *read;
    ASSERT_EQ(back.size(), 2u);
    // The records come back by date, not in the order they were given, so the one of year 1 is
    // first.
    EXPECT_EQ(back[0].uid, plain.uid);
    EXPECT_EQ(back[1].uid, odd.uid);
    EXPECT_EQ(back[1].version, odd.version);
    EXPECT_EQ(back[1].date, odd.date);
    EXPECT_EQ(back[1].halfHour, 22);
    EXPECT_EQ(back[1].text, odd.text);
}

TEST(ImportCommand, UsageErrorsEndWithStatusTwo) {
    TempDir dir;
    std::string ics = (dir.path() / "in.ics").string();
    // A calendar without events is still a valid input, so an error below must come from the
    // arguments.
    std::ofstream(ics) << calendar("");
    // In turn: no file at all, a day that February does not have, a word for a date, a range that
    // ends before it begins, and an unknown option.
    const std::vector<std::string> commands{
        "import",
        "import --from 2026-02-30 " + ics,
        "import --to someday " + ics,
        "import --from 2026-02-01 --to 2026-01-01 " + ics,
        "import --sideways " + ics,
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        std::string line =
            std::string(VARNOLIK_CLI) + " -C " + dir.path().string() + " " + command + " 2>/dev/null";
        // std::system gives back a wait status and not the exit code, so it is taken apart with
        // the macros below.
        int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
    // The same file and directory without a faulty option must end with 0; otherwise the twos
    // above could come from something all the commands share.
    std::string fine =
        std::string(VARNOLIK_CLI) + " -C " + dir.path().string() + " import " + ics + " 2>/dev/null";
    int status = std::system(fine.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace varnolik::ical
