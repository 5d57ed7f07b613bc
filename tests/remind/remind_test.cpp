// What is due and when: DURATION, an exact time at the start of a text, month file names, the
// log of reminders given, the plan for a moment, and running a reminder's command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "appointments/month_file.h"
#include "remind//appointment_times.h"
#include "remind/duration.h"
#include "remind/remind_round.h"
#include "remind/reminded_log.h"
#include "remind/reminder_command.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "text/record_text.h"

namespace varnolik::testing {
namespace {

using namespace varnolik::remind;

using namespace std::chrono_literals;

// Local time for these tests is UTC unless a test says otherwise.
class LocalZone : public ::testing::Test {
protected:
    // TZ belongs to the whole process, so it is set before each test and put back after it.
    // Otherwise a test that switches to New York would shift the local times of whichever test ran
    // next.
    void SetUp() override { useZone("UTC"); }
    void TearDown() override { useZone("UTC"); }
    // The 1 makes setenv replace a TZ already set, and tzset makes the C library take up the new
    // value. Both must run before any local time is worked out.
    static void useZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
};

// Turns local fields into a moment through mktime, independently of localMoment, so it can serve
// as the expected value. tm counts years from 1900 and months from 0, and tm_isdst = -1 leaves it
// to the library to decide whether summer time applies. The result depends on the zone in force at
// the call.
std::time_t at(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

// Month lengths worked out apart from the code under test. February has 29 days in 1988, which
// divides by 4 and not by 100, and 28 in 2026.
int daysInMonthForTest(int year, int month) {
    static constexpr int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : LENGTHS[month - 1];
}

// One record of a month file: a slot number that counts 22 half-hours a day from 1, then 32 bytes
// of text. Day 15, half-hour 5 gives 14 * 22 + 5 = 313. A shorter text is padded with blanks and a
// longer one is cut. halfHour must stay within 1 to 22, or the number falls on another day.
Bytes slotRecord(int day, int halfHour, std::string text) {
    text.resize(32, ' ');
    return record16(static_cast<std::uint16_t>((day - 1) * 22 + halfHour), text);
}

// Joins the records in the order given and does not sort them, so a test decides how they lie in
// the file.
Bytes monthBytes(std::initializer_list<Bytes> records) {
    Bytes all;
    for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
}

// A number needs a unit, and units add up: 1h30m is 3600 + 1800 = 5400. Zero is accepted, and 366
// days is accepted where 367 is refused. The twenty-digit number is too large for 64 bits and has
// to be refused, not wrapped round to some smaller duration. A trailing blank also spoils the
// text.
TEST(Duration, UnitsAndTheirSums) {
    struct Case {
        const char* text;
        long long seconds;  // -1: refused
    } cases[] = {
        {"90s", 90},
        {"15m", 900},
        {"2h", 7200},
        {"3d", 259200},
        {"1w", 604800},
        {"31d", 2678400},
        {"1h30m", 5400},
        {"0s", 0},
        {"366d", 31622400},
        {"367d", -1},
        {"", -1},
        {"15", -1},
        {"m", -1},
        {"15x", -1},
        {"-5m", -1},
        {"1.5h", -1},
        {"99999999999999999999d", -1},
        {"15m ", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<std::chrono::seconds> parsed = parseDuration(c.text);
        if (c.seconds < 0) {
            EXPECT_FALSE(parsed);
        } else {
            // An assertion that ends the test, because the next line dereferences the optional.
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->count(), c.seconds);
        }
    }
}

// The hour may have one or two digits and the minute must have two. What follows has to be a blank
// or the end of the text, so 0:00 alone counts while 10:15Standup and 1:00pm do not. A leading
// blank is enough to refuse a time, and hours stop at 23.
TEST(ExactTime, OnlyAnExactTwentyFourHourTimeAtTheVeryStart) {
    struct Case {
        const char* text;
        int hour, minute;  // -1: none
    } cases[] = {
        {"10:15 Standup", 10, 15},
        {"7:00 Breakfast", 7, 0},
        {"07:05 Run", 7, 5},
        {"23:59 Late", 23, 59},
        {"0:00", 0, 0},
        {"24:00 No", -1, -1},
        {"7:60 No", -1, -1},
        {"7:5 No", -1, -1},
        {"10:15Standup", -1, -1},
        {" 10:15 Lead", -1, -1},
        {"Call at 10:15", -1, -1},
        {"123:00", -1, -1},
        {"1:00pm Lunch", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes text = bytesOf(c.text);
        std::optional<ClockTime> found = exactTimeAtStart(text);
        if (c.hour < 0) {
            EXPECT_FALSE(found);
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, (ClockTime{c.hour, c.minute}));
        }
    }
}

// Half-hours count from 1, so the start is 8:00 plus 30 minutes for each one before it: number 11
// is 10 * 30 = 300 minutes later, 13:00. Number 22 is the last of the day.
TEST(ExactTime, HalfHoursRunFromEightToHalfPastSix) {
    EXPECT_EQ(halfHourStart(1), (ClockTime{8, 0}));
    EXPECT_EQ(halfHourStart(2), (ClockTime{8, 30}));
    EXPECT_EQ(halfHourStart(11), (ClockTime{13, 0}));
    EXPECT_EQ(halfHourStart(22), (ClockTime{18, 30}));
}

// Two digits stand for 1900 to 1999, so sep00 is 1900 and not 2000; other years take four.
// Jan1988apt.dat is refused because that month's name has two digits, which leaves one name for a
// month apart from case. Year 0 is refused too, so the table can use 0 for "not a month file".
// Names with anything before or after the pattern do not match.
TEST(MonthFileNames, FoundInAnyCaseAsTheCalendarNamesThem) {
    struct Case {
        const char* name;
        int year, month;  // 0: not a month file
    } cases[] = {
        {"Jan88apt.dat", 1988, 1},      {"DEC99APT.DAT", 1999, 12}, {"sep00apt.dat", 1900, 9},
        {"Jan2026apt.dat", 2026, 1},    {"Jun0001apt.dat", 1, 6},   {"Jan1988apt.dat", 0, 0},
        {"Jan0000apt.dat", 0, 0},       {"Foo88apt.dat", 0, 0},     {"Jan88apt.dat~", 0, 0},
        {".Jan88apt.dat.Ab12Cd", 0, 0}, {"notepad.dat", 0, 0},      {"Jan8xapt.dat", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Month> month = monthOfFileName(c.name);
        if (c.year == 0) {
            EXPECT_FALSE(month);
        } else {
            ASSERT_TRUE(month);
            EXPECT_EQ(*month, (Month{c.year, c.month}));
        }
    }
}

// A file that cannot be opened gives an empty string, not a failure. The test of the command that
// runs too long relies on this when the process's entry in /proc has gone.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Adds nothing to the UTC fixture; it gives the log's tests a suite name of their own.
class RemindedLogTest : public LocalZone {};

// Builds in memory what reading a month file would give, so that log entries can be compared with
// it. The text is filled up to the record's 32 bytes, as slotRecord does.
Appointment appointment(int year, int month, int day, int halfHour, std::string text) {
    Appointment a;
    a.year = static_cast<std::int16_t>(year);
    a.month = static_cast<std::int16_t>(month);
    a.day = static_cast<std::int16_t>(day);
    a.halfHour = static_cast<std::int16_t>(halfHour);
    text.resize(32, ' ');
    std::copy(text.begin(), text.end(), a.text.begin());
    // A time at the start of the text wins over the slot: "10:45 Standup" in half-hour 6 starts at
    // 10:45, not at 10:30. Without one the half-hour's own start is used.
    a.startsAt = exactTimeAtStart(shownText(a.text)).value_or(halfHourStart(halfHour));
    // Worked out in the zone in force now, so the zone must be set before an appointment is built.
    a.start = localMoment(year, month, day, a.startsAt);
    return a;
}

// Four marks make three entries, since the last repeats the one before it. The length 13 is given
// for the text with control bytes. A percent sign is itself written as %25, or the reader could
// take it for the start of an escape. The blanks that pad a text to 32 bytes are not written.
TEST_F(RemindedLogTest, LinesRoundTripWithEveryByteOutsidePrintableAsciiEscaped) {
    RemindedLog log;
    markReminded(log, appointment(1988, 1, 15, 5, "Call Bob re: lunch"));
    markReminded(log, appointment(1988, 1, 15, 6, "10:45 Standup"));
    markReminded(log, appointment(1988, 1, 16, 1, std::string("CAF\x90 100% \r\n\x01", 13)));
    markReminded(log, appointment(1988, 1, 16, 1, std::string("CAF\x90 100% \r\n\x01", 13)));  // once only

    std::vector<std::uint8_t> bytes = formatRemindedLog(log);
    std::string text(bytes.begin(), bytes.end());
    // Everything up to the first newline is dropped, so the wording of the log's first line is not
    // fixed by this test.
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "1988-01-15 10:00 5 Call Bob re: lunch\n"
              "1988-01-15 10:45 6 10:45 Standup\n"
              "1988-01-16 8:00 1 CAF%90 100%25 %0D%0A%01\n");
    RemindedLog back = parseRemindedLog(bytes);
    ASSERT_EQ(back.entries.size(), 3u);
    // Looks up the original entries in the log read back, so the escaped bytes must have been
    // restored exactly for the third to be found.
    for (const Appointment& entry : log.entries) EXPECT_TRUE(wasReminded(back, entry));
    EXPECT_EQ(back.entries[1].start, at(1988, 1, 15, 10, 45));
    // The same slot with another text is another appointment.
    EXPECT_FALSE(wasReminded(back, appointment(1988, 1, 15, 5, "Call Bob re: dinner")));
    // The half-hour is part of what identifies an appointment: the same day and text in slot 7 has
    // not been reminded.
    EXPECT_FALSE(wasReminded(back, appointment(1988, 1, 15, 7, "Call Bob re: lunch")));
}

// One bad line costs only itself. Half-hours end at 22, a text holds at most 32 bytes so 33 is too
// many, and %G0 is not a hexadecimal escape. Lines with missing fields are passed over in the same
// way, and the one good line survives.
TEST_F(RemindedLogTest, LinesThatCannotBeReadAreLeftOut) {
    std::string text =
        "# a comment\n"
        "1988-01-15 10:00 5 Good\n"
        "1988-01-15 10:00 23 Half-hour out of range\n"
        "1988-13-15 10:00 5 No such month\n"
        "1988-01-15 25:00 5 No such hour\n"
        "1988-01-15 10:00 5 Bad %G0 escape\n"
        "1988-01-15 10:00 5 " +
        std::string(33, 'x') +
        "\n"
        "1988-01-15\n"
        "garbage\n";
    RemindedLog log = parseRemindedLog(bytesOf(text));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_TRUE(wasReminded(log, appointment(1988, 1, 15, 5, "Good")));
}

// Saving merges with the log on disk, so two runs do not wipe out each other's entries. The last
// argument is the moment from which age is counted.
TEST_F(RemindedLogTest, SavingKeepsWhatAnotherRunWroteAndForgetsWhatStartedOverADayAgo) {
    TempDir dir;
    RemindedLog other;
    markReminded(other, appointment(1988, 1, 15, 3, "Written by another run"));
    markReminded(other, appointment(1988, 1, 13, 3, "Two days ago"));
    // Saved as of the start of the 13th, when neither entry is old yet, so both reach the disk and
    // the second save has something to forget.
    ASSERT_TRUE(saveRemindedLog(dir.data(), other, at(1988, 1, 13, 0, 0)).ok);

    RemindedLog mine;
    markReminded(mine, appointment(1988, 1, 15, 5, "Mine"));
    markReminded(mine, appointment(1988, 1, 14, 5, "Yesterday, 22 hours ago"));
    // At 8:00 on the 15th, the entry for 10:00 on the 14th is 22 hours old and stays, while the
    // one for 9:00 on the 13th is 47 hours old and goes. Of four entries, three are left.
    ASSERT_TRUE(saveRemindedLog(dir.data(), mine, at(1988, 1, 15, 8, 0)).ok);

    RemindedLogRead read = readRemindedLog(dir.data());
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.log.entries.size(), 3u);
    EXPECT_TRUE(wasReminded(read.log, appointment(1988, 1, 15, 3, "Written by another run")));
    EXPECT_TRUE(wasReminded(read.log, appointment(1988, 1, 15, 5, "Mine")));
    EXPECT_TRUE(wasReminded(read.log, appointment(1988, 1, 14, 5, "Yesterday, 22 hours ago")));
    EXPECT_FALSE(wasReminded(read.log, appointment(1988, 1, 13, 3, "Two days ago")));
    EXPECT_EQ(dir.names(), std::vector<std::string>{REMINDED_FILE});  // no temporary file left
}

// No log means that nothing has been reminded yet, which is normal. A directory in its place
// stands for a log that is there but cannot be read; that must not pass for an empty one, or
// reminders would be given again.
TEST_F(RemindedLogTest, AMissingLogIsEmptyAndAnUnreadableOneIsAnError) {
    TempDir dir;
    RemindedLogRead missing = readRemindedLog(dir.data());
    EXPECT_TRUE(missing.ok);
    EXPECT_TRUE(missing.log.entries.empty());
    std::filesystem::create_directory(dir.path() / REMINDED_FILE);
    RemindedLogRead directory = readRemindedLog(dir.data());
    EXPECT_FALSE(directory.ok);
    EXPECT_EQ(directory.reason, "not a regular file");
}

// Two month files shared by the tests of the plan and of a whole round. They hold exact times
// later and earlier than their slots, a blank text, the last slot of January and an all-day entry,
// and February's name is in capitals.
class PlanTest : public LocalZone {
protected:
    void SetUp() override {
        // This override hides the base's SetUp, so it has to be called here; without it the tests
        // would run in the machine's own zone.
        LocalZone::SetUp();
        dir.write("Jan88apt.dat", monthBytes({
                                      slotRecord(15, 1, "Dentist"),
                                      slotRecord(15, 5, "Call Bob re: lunch"),
                                      slotRecord(15, 5 + 1, "10:45 Standup"),
                                      slotRecord(16, 1, "7:00 Breakfast"),
                                      slotRecord(16, 3, "   "),  // in use, but nothing to say
                                      slotRecord(31, 22, "Train home"),
                                  }));
        dir.write("FEB88APT.DAT",
                  monthBytes({slotRecord(1, 1, "February first"), slotRecord(2, 5, "All day Neujahr")}));
    }

    // Flattens the due reminders to "heading | text" so that a whole plan compares in one step,
    // order included. The plan's next due moment and unreadable files are dropped here and tested
    // separately.
    std::vector<std::string> lines(std::time_t now, std::chrono::seconds within,
                                   const RemindedLog& log = {}) {
        std::vector<std::string> out;
        for (const Reminder& r : planReminders(dir.data(), now, within, log).due)
            out.push_back(r.heading + " | " + r.text);
        return out;
    }

    TempDir dir;
};

// An appointment is due once its start is no later than now plus the window, and until half an
// hour after that start. At 7:44:59 a window of 15 minutes reaches 7:59:59, just short of 8:00.
// Standup, at 10:45, is still under way at 11:14 although its slot ended at 11:00. A heading
// carries the date when the day is not today, and blank texts are left out.
TEST_F(PlanTest, WhatIsDueAtEachMoment) {
    using Lines = std::vector<std::string>;
    // The moments are computed while the table is built, inside the test body, after SetUp has
    // chosen UTC.
    struct Case {
        const char* what;
        std::time_t now;
        std::chrono::seconds within;
        Lines due;
    } cases[] = {
        {"nothing yet", at(1988, 1, 15, 7, 44, 59), 15min, {}},
        {"the window's far end included", at(1988, 1, 15, 7, 45), 15min, {" 8:00 | Dentist"}},
        {"exactly at the start", at(1988, 1, 15, 8, 0), 15min, {" 8:00 | Dentist"}},
        {"under way", at(1988, 1, 15, 8, 29, 59), 0s, {"started  8:00 | Dentist"}},
        {"its half-hour is over", at(1988, 1, 15, 8, 30), 0s, {}},
        {"an exact time later than the slot", at(1988, 1, 15, 10, 0), 15min, {"10:00 | Call Bob re: lunch"}},
        {"the exact time's own window, the slot's half-hour over",
         at(1988, 1, 15, 10, 30),
         15min,
         {"10:45 | Standup"}},
        {"an exact time under way after its slot's half-hour",
         at(1988, 1, 15, 11, 14),
         0s,
         {"started 10:45 | Standup"}},
        {"an exact time earlier than the slot, tomorrow",
         at(1988, 1, 15, 23, 0),
         8h,
         {"1988-01-16  7:00 | Breakfast"}},
        {"a window of days, in start order",
         at(1988, 1, 15, 9, 0),
         48h,
         {"10:00 | Call Bob re: lunch", "10:45 | Standup", "1988-01-16  7:00 | Breakfast"}},
        {"into the next month, found in any case",
         at(1988, 1, 31, 18, 0),
         24h,
         {"18:30 | Train home", "1988-02-01  8:00 | February first"}},
        {"all day, when its day begins", at(1988, 2, 1, 23, 50), 15min, {"1988-02-02 All day | Neujahr"}},
        {"all day, just begun", at(1988, 2, 2, 0, 10), 0s, {"All day | Neujahr"}},
        {"all day, not again at its slot's half-hour", at(1988, 2, 2, 10, 0), 15min, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines(c.now, c.within), c.due);
    }
}

// The window from 7:50 reaches 10:50 and covers three appointments. Bob's is in the log with the
// same text and is left out. The log's entry for the Dentist slot has another text, so it does not
// silence the one in the file.
TEST_F(PlanTest, WhatWasRemindedIsNotDueAgainButAChangedTextIs) {
    RemindedLog log;
    markReminded(log, appointment(1988, 1, 15, 5, "Call Bob re: lunch"));
    markReminded(log, appointment(1988, 1, 15, 1, "Dentist, moved"));
    EXPECT_EQ(lines(at(1988, 1, 15, 7, 50), 3h, log),
              (std::vector<std::string>{" 8:00 | Dentist", "10:45 | Standup"}));
}

// Appointments already inside the window do not count towards the next due moment. At 10:31 the
// window reaches 10:46 and so holds the 10:45, which makes the next start 7:00 on the 16th, less
// 15 minutes: 6:45.
TEST_F(PlanTest, TheNextDueMomentIsTheNextStartLessTheWindowOrTheWindowReachingAMonthNotRead) {
    EXPECT_EQ(planReminders(dir.data(), at(1988, 1, 15, 7, 0), 15min, {}).nextDue, at(1988, 1, 15, 7, 45));
    EXPECT_EQ(planReminders(dir.data(), at(1988, 1, 15, 10, 31), 15min, {}).nextDue, at(1988, 1, 16, 6, 45));
    // Nothing more in January: the window reaches February at its own start.
    EXPECT_EQ(planReminders(dir.data(), at(1988, 1, 31, 19, 0), 1h, {}).nextDue, at(1988, 1, 31, 23, 0));
}

// The same file gives other moments in another zone: 8:00 in New York in January is five hours
// behind UTC. The plan is also asked for moment 0, long before any appointment, where nothing may
// be due.
TEST_F(PlanTest, StartsAreLocalTimeThroughTheCLibrary) {
    useZone("America/New_York");
    EXPECT_EQ(lines(at(1988, 1, 15, 7, 50), 15min), (std::vector<std::string>{" 8:00 | Dentist"}));
    EXPECT_EQ(planReminders(dir.data(), 0, 0s, {}).due.size(), 0u);
    AppointmentsRead read = readAppointments(dir.data(), Month{1988, 1}, Month{1988, 1});
    // front() on an empty vector is undefined, so the test stops here if nothing was read.
    ASSERT_FALSE(read.appointments.empty());
    EXPECT_EQ(read.appointments.front().start, 569250000);  // 1988-01-15 13:00 UTC
    useZone("EST5EDT");
    EXPECT_EQ(readAppointments(dir.data(), Month{1988, 1}, Month{1988, 1}).appointments.front().start,
              569250000);
}

// The C library's mktime is the oracle, every quarter hour of two years in zones with summer
// time, half-hour summer time and none; in the hour that summer time skips both give the moment
// after the jump.
TEST_F(PlanTest, LocalMomentsAgreeWithMktime) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "EST5EDT", "UTC"}) {
        // Both at and localMoment depend on the zone, so it is switched before either is called.
        useZone(zone);
        int differences = 0;
        for (int year : {1988, 2026}) {
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= daysInMonthForTest(year, month); ++day) {
                    for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
                        ClockTime time{minutes / 60, minutes % 60};
                        std::time_t expected = at(year, month, day, time.hour, time.minute);
                        std::time_t got = localMoment(year, month, day, time);
                        // The count goes up only on a mismatch, because && skips the increment
                        // otherwise. It keeps counting after the fifth, but only the first five in
                        // a zone are printed, so a wrong rule does not flood the output with
                        // thousands of lines.
                        if (got != expected && ++differences <= 5)
                            ADD_FAILURE()
                                << zone << " " << isoDate(Date{year, month, day}) << " " << clockText(time)
                                << ": " << got << " against mktime's " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(differences, 0) << zone;
    }
}

// A directory with a month file's name can be found but not read. The plan reports it under the
// name it has on disk, in lower case, and the readable months beside it are not listed.
TEST_F(PlanTest, AMonthFileThatCannotBeReadIsNamed) {
    std::filesystem::create_directory(dir.path() / "mar88apt.dat");
    ReminderPlan plan = planReminders(dir.data(), at(1988, 3, 1, 7, 50), 15min, {});
    EXPECT_EQ(plan.unreadable, std::vector<std::string>{"mar88apt.dat"});
}

// The one shell here is the program being run, and its script is fixed. The hostile-looking text
// reaches it as an argument, where "$@" passes it on without evaluating it. Had the runner joined
// the arguments into a shell command line, the touch would have run and left a file, which the
// last check looks for.
TEST(ReminderCommand, ArgumentsReachTheProgramUnchangedWithNoShell) {
    TempDir dir;
    std::string out = (dir.path() / "args").string();
    std::string tricky = "$(touch " + (dir.path() / "pwned").string() + "); `id` | & ; * ' \"";
    // The script writes its arguments one a line to the file named by $0.
    CommandOutcome ran = runReminderCommand(
        {"sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"", out, tricky, "10:00", "Call Bob"}, 10s);
    EXPECT_TRUE(ran.ok) << ran.problem;
    EXPECT_EQ(readAll(out), tricky + "\n10:00\nCall Bob\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

// Three different endings get three wordings: the program never started, it exited with a status,
// or a signal ended it. In the last, $$ is the shell's own pid, so the shell kills itself. Each
// message names the program by its first argument.
TEST(ReminderCommand, FailuresAreDescribed) {
    struct Case {
        std::vector<std::string> argv;
        std::string problem;
    } cases[] = {
        {{"no-such-program-here"}, "cannot start no-such-program-here: No such file or directory"},
        {{"sh", "-c", "exit 3"}, "sh failed with status 3"},
        {{"sh", "-c", "kill -SEGV $$"}, "sh was ended by SIGSEGV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.front());
        CommandOutcome ran = runReminderCommand(c.argv, 10s);
        EXPECT_FALSE(ran.ok);
        EXPECT_EQ(ran.problem, c.problem);
    }
}

// The shell starts a sleep in the background, notes its pid and waits, so both are alive when the
// second is up. Ending the shell alone would leave the sleep running for a minute, which is why
// the test follows the sleep's pid.
TEST(ReminderCommand, ACommandThatRunsTooLongIsEndedWithWhatItStarted) {
    TempDir dir;
    std::string pidFile = (dir.path() / "grandchild").string();
    auto started = std::chrono::steady_clock::now();
    CommandOutcome ran = runReminderCommand({"sh", "-c", "sleep 60 & echo $! > " + pidFile + "; wait"}, 1s);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(ran.ok);
    EXPECT_EQ(ran.problem, "sh ran longer than 1 seconds and was ended");
    // Far below the 60 seconds of the sleep, yet loose enough for a slow machine.
    EXPECT_LT(took, 10s);
    std::string grandchild = readAll(pidFile);
    ASSERT_FALSE(grandchild.empty());
    // A short pause, as a killed process may take a moment to disappear from /proc.
    usleep(100000);
    // The sleep went with its shell: nothing of that pid is running (a zombie is reaped by init).
    std::string state = readAll("/proc/" + grandchild.substr(0, grandchild.find('\n')) + "/stat");
    // The state letter follows the bracketed program name in stat, hence the search for ") Z". The
    // pid was cut at its newline before the path was built; otherwise the path would never exist
    // and this check would pass whatever was running.
    EXPECT_TRUE(state.empty() || state.find(") Z") != std::string::npos) << state;
}

// The byte is in the pipe before the command starts, so the read end is readable from the outset.
// The limit of 30 seconds and the sleep of 60 both lie well beyond the 5 allowed, so an early
// return can only come from the stop request.
TEST(ReminderCommand, AStopRequestEndsTheWaitAtOnce) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    auto started = std::chrono::steady_clock::now();
    CommandOutcome ran = runReminderCommand({"sleep", "60"}, 30s, pipeFds[0]);
    EXPECT_TRUE(ran.stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
}  // namespace varnolik::testing

namespace varnolik::testing {
namespace {

using namespace varnolik::remind;

// Runs whole rounds against the month files and the UTC zone of the plan's tests.
class RoundTest : public PlanTest {
protected:
    // Runs one round with its output caught in memory and returns that text; the outcome goes back
    // through the reference. Error messages are discarded. A caller that passes remembered can
    // carry what was said from one round to the next.
    std::string run(const RemindSettings& settings, std::time_t now, RoundOutcome& outcome,
                    RemindedLog* remembered = nullptr) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        std::FILE* errors = std::fopen("/dev/null", "w");
        outcome = remindOnce(dir.data(), settings, now, out, errors, -1, remembered);
        // open_memstream settles text and size only on a flush or close, so the stream is closed
        // before they are read. The buffer then belongs to the caller, which copies it and frees
        // it.
        std::fclose(out);
        std::fclose(errors);
        std::string lines(text, size);
        std::free(text);
        return lines;
    }
};

// The command false exits with status 1. The reminder then counts as not given: no log is written
// and the next round comes after 60 seconds, not at the next start.
TEST_F(RoundTest, AFailedCommandIsTriedAgainAMinuteLaterAndTheNextDueTimeIsKeptOtherwise) {
    RemindSettings failing;
    failing.exec = {"false"};
    RoundOutcome outcome;
    std::time_t now = at(1988, 1, 15, 7, 50);
    run(failing, now, outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.nextRound, now + 60);
    EXPECT_FALSE(dir.exists(REMINDED_FILE));

    RemindSettings printing;
    // Run for the same moment as the failed round, and Dentist is still due, which shows that the
    // failure did not mark it as reminded.
    EXPECT_EQ(run(printing, now, outcome), " 8:00 Dentist\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.nextRound, at(1988, 1, 15, 9, 45));  // 10:00 less the 15 minutes
}

// A dry run leaves no log on disk, so remembered is what keeps the second round quiet. At 7:51 the
// 8:00 appointment is still within the window and would otherwise be due again.
TEST_F(RoundTest, AWatchingDryRunSaysEachOnceAndWritesNothing) {
    RemindSettings dryRun;
    dryRun.dryRun = true;
    RemindedLog remembered;
    RoundOutcome outcome;
    EXPECT_EQ(run(dryRun, at(1988, 1, 15, 7, 50), outcome, &remembered), " 8:00 Dentist\n");
    EXPECT_EQ(run(dryRun, at(1988, 1, 15, 7, 51), outcome, &remembered), "");
    EXPECT_FALSE(dir.exists(REMINDED_FILE));
}

}  // namespace
}  // namespace varnolik::testing
