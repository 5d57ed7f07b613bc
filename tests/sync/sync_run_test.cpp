// The run over real directories: which kind of run it makes, when a run over the changed months
// alone may stand, and what each outcome says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "appointments/agenda.h"
#include "files/write_lock.h"
#include "sync/sync_state.h"
#include "sync_fixture.h"

namespace varnolik::sync::testing {
namespace {

namespace fs = std::filesystem;

bool saysLine(const SyncOutcome& outcome, std::string_view part) {
    return std::any_of(outcome.lines.begin(), outcome.lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::string linesOf(const SyncOutcome& outcome) {
    std::string all;
    for (const std::string& line : outcome.lines) all += line + "\n";
    return all;
}

TEST(SyncRun, EachRunLooksOnlyAtWhatMayHaveChanged) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 1), "Dentist");
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
    SyncOutcome first = dirs.sync();
    EXPECT_EQ(first.kind, RunKind::Everything) << linesOf(first);
    EXPECT_EQ(first.status, SyncStatus::Done);
    EXPECT_EQ(first.lines.back(), "synced: 1 changes to the vdir, 1 to the month files");

    SyncOutcome again = dirs.sync();
    EXPECT_EQ(again.kind, RunKind::NothingToDo);
    EXPECT_EQ(again.lines, std::vector<std::string>{"synced: nothing to change"});

    // Typed in the calendar: the vdir directory is as it was, so only January is looked at.
    dirs.setSlot(slot(15, 1), "Dentist 9:00");
    SyncOutcome typed = dirs.sync();
    EXPECT_EQ(typed.kind, RunKind::ChangedMonths) << linesOf(typed);
    EXPECT_TRUE(saysLine(typed, "Dentist 9:00: changed in the calendar: changed in the vdir"));
    EXPECT_EQ(dirs.events().summaries.at(slot(15, 1)), "Dentist 9:00");
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);

    // A new file in the vdir changes its directory: the directory is read, and only the new file.
    dirs.putEvent("phone-2.ics", "phone-2", slot(17, 5), "Review");
    SyncOutcome added = dirs.sync();
    EXPECT_EQ(added.kind, RunKind::ChangedFiles);
    EXPECT_EQ(dirs.calendar().at(slot(17, 5)), "Review");
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);
}

TEST(SyncRun, ARunOverChangedMonthsGivesWayWhenItWouldWriteOverAFileRewrittenInPlace) {
    SyncDirs dirs;
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    // Against the vdir's rule, the phone writes its file in place: the directory stays as it was.
    fs::path file = dirs.vdir() / "phone-1.ics";
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.replace(text.find("Phone call"), 10, "Phone call at home");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    dirs.setSlot(slot(16, 3), "Phone call moved");

    SyncOutcome run = dirs.sync();
    EXPECT_EQ(run.kind, RunKind::Everything) << linesOf(run);
    EXPECT_EQ(run.status, SyncStatus::Partial);
    // Neither text is lost: the calendar's keeps its slot, the phone's comes in beside it.
    EXPECT_EQ(dirs.calendar().at(slot(16, 3)), "Phone call moved");
    EXPECT_EQ(dirs.calendar().at(slot(16, 1)), "Conflict: Phone call at home");
}

// A file rewritten in place with its size and modification time put back (rsync --inplace -t)
// is told by its change time, whichever run comes next.
TEST(SyncRun, AFileRewrittenInPlaceWithItsSizeAndTimeKeptIsSeen) {
    struct Case {
        const char* name;
        bool typedInCalendar;  // else a new phone file makes the next run look at everything
        Slots expected;
    };
    const Case cases[] = {
        {"typed in the calendar too",
         true,
         {{slot(16, 1), "Conflict: Phone ball"}, {slot(16, 3), "Phone call moved"}}},
        {"a new file beside it", false, {{slot(16, 3), "Phone ball"}, {slot(17, 5), "Review"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncDirs dirs;
        dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
        ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
        fs::path file = dirs.vdir() / "phone-1.ics";
        struct stat before;
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        std::string text;
        {
            std::ifstream in(file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        text.replace(text.find("Phone call"), 10, "Phone ball");
        std::ofstream(file, std::ios::binary | std::ios::in) << text;
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        if (c.typedInCalendar) {
            dirs.setSlot(slot(16, 3), "Phone call moved");
        } else {
            dirs.putEvent("phone-2.ics", "phone-2", slot(17, 5), "Review");
        }

        SyncOutcome run = dirs.sync();
        EXPECT_NE(run.status, SyncStatus::Failed) << linesOf(run);
        EXPECT_EQ(dirs.calendar(), c.expected) << linesOf(run);
    }
}

// A vdir file that is a symbolic link is the file it points at, as the vdir's other readers
// take it: its event comes in, stays, and a change in the calendar reaches the file pointed at.
TEST(SyncRun, AVdirFileThatIsASymbolicLinkIsFollowed) {
    SyncDirs dirs;
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
    dirs.putEvent("phone-2.ics", "phone-2", slot(18, 3), "Review");
    fs::path kept = dirs.data().path / "kept.ics";
    fs::rename(dirs.vdir() / "phone-1.ics", kept);
    fs::create_symlink(kept, dirs.vdir() / "phone-1.ics");
    SyncOutcome first = dirs.sync();
    EXPECT_EQ(first.status, SyncStatus::Done) << linesOf(first);
    EXPECT_EQ(dirs.calendar().count(slot(16, 3)), 1u);

    // A file synced as a file, then made a link to one kept elsewhere.
    fs::path elsewhere = dirs.data().path / "elsewhere.ics";
    fs::rename(dirs.vdir() / "phone-2.ics", elsewhere);
    fs::create_symlink(elsewhere, dirs.vdir() / "phone-2.ics");
    dirs.setSlot(slot(17, 1), "Gym");
    SyncOutcome second = dirs.sync();
    EXPECT_EQ(second.status, SyncStatus::Done) << linesOf(second);
    EXPECT_EQ(dirs.calendar(),
              (Slots{{slot(16, 3), "Phone call"}, {slot(17, 1), "Gym"}, {slot(18, 3), "Review"}}));

    dirs.setSlot(slot(16, 3), "Phone call back");
    SyncOutcome edited = dirs.sync();
    EXPECT_EQ(edited.status, SyncStatus::Done) << linesOf(edited);
    EXPECT_TRUE(fs::is_symlink(dirs.vdir() / "phone-1.ics"));
    std::ifstream in(kept, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("SUMMARY:Phone call back\r\n"), std::string::npos) << text;
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);
}

// The phone moves an event into a half-hour that holds another event: the calendar cannot show
// it there, says that it left its old slot, and puts it in once the half-hour is free.
TEST(SyncRun, AnEventMovedIntoAFilledHalfHourComesInOnceItIsFree) {
    SyncDirs dirs;
    dirs.putEvent("phone-1.ics", "phone-1", slot(15, 1), "Dentist");
    dirs.putEvent("phone-2.ics", "phone-2", slot(15, 5), "Gym");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    dirs.putEvent("phone-1.ics", "phone-1", slot(15, 5), "Dentist");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        SyncOutcome moved = dirs.sync();
        EXPECT_EQ(moved.status, SyncStatus::Partial) << linesOf(moved);
        EXPECT_TRUE(saysLine(moved, "1988-01-15 10:00 Dentist: not put in: the slot holds other text"))
            << linesOf(moved);
        EXPECT_EQ(dirs.calendar(), (Slots{{slot(15, 5), "Gym"}}));
        if (run == 1) {
            EXPECT_TRUE(
                saysLine(moved, "1988-01-15 08:00 Dentist: moved in the vdir: taken out of this slot"))
                << linesOf(moved);
        }
    }
    // The phone deletes the other event.
    fs::remove(dirs.vdir() / "phone-2.ics");
    SyncOutcome freed = dirs.sync();
    EXPECT_EQ(freed.status, SyncStatus::Done) << linesOf(freed);
    EXPECT_EQ(dirs.calendar(), (Slots{{slot(15, 5), "Dentist"}}));
    EXPECT_EQ(dirs.sync().lines, std::vector<std::string>{"synced: nothing to change"});
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A phone's SUMMARY the slot holds cut or spelt otherwise comes in with status 3 and the whole
// text said; when the slot is edited in the calendar, the whole SUMMARY stays in the event's
// DESCRIPTION, and the run says so. One the slot held whole is only replaced.
TEST(SyncRun, APhonesSummaryTheSlotCannotHoldWholeIsKeptWhenTheSlotIsEdited) {
    struct Case {
        const char* name;
        std::string summary;  // as the phone wrote it, UTF-8
        std::string slot;     // what the calendar shows of it
        bool fits;
    };
    const Case cases[] = {
        {"longer than a slot", "Quarterly planning with the sales team", "Quarterly planning with the sale",
         false},
        {"a character code page 437 lacks", "Snow \u2603 day", "Snow ? day", false},
        {"held whole", "Planning", "Planning", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncDirs dirs;
        dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), c.summary);
        SyncOutcome first = dirs.sync();
        EXPECT_EQ(first.status, c.fits ? SyncStatus::Done : SyncStatus::Partial) << linesOf(first);
        EXPECT_EQ(saysLine(first, "(the whole text: " + c.summary + ")"), !c.fits) << linesOf(first);
        ASSERT_EQ(dirs.calendar().at(slot(16, 3)), c.slot);

        dirs.setSlot(slot(16, 3), "Planning moved");
        SyncOutcome edited = dirs.sync();
        EXPECT_EQ(edited.status, SyncStatus::Done) << linesOf(edited);
        std::string text = fileText(dirs.vdir() / "phone-1.ics");
        EXPECT_NE(text.find("SUMMARY:Planning moved\r\n"), std::string::npos) << text;
        bool kept = text.find("DESCRIPTION:Before: " + c.summary + "\r\n") != std::string::npos;
        EXPECT_EQ(kept, !c.fits) << text;
        EXPECT_EQ(saysLine(edited, "kept in the event's DESCRIPTION as \"Before: " + c.summary + "\""),
                  !c.fits)
            << linesOf(edited);
        // A second edit replaces a SUMMARY the slot held whole: nothing more is kept.
        dirs.setSlot(slot(16, 3), "Planning moved again");
        ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
        text = fileText(dirs.vdir() / "phone-1.ics");
        EXPECT_EQ(text.find("Before: Planning moved"), std::string::npos) << text;
        EXPECT_EQ(text.find("DESCRIPTION:Before: " + c.summary + "\r\n") != std::string::npos, !c.fits)
            << text;
    }
}

// The phone and the calendar move one event to the same half-hour: nothing to say, status 0.
TEST(SyncRun, AnEventMovedToTheSamePlaceOnBothSidesIsNoConflict) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 1), "Dentist");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    std::string file = dirs.events().files.at(slot(15, 1));
    dirs.putEvent(file, fs::path(file).stem().string(), slot(15, 5), "Dentist");
    dirs.setSlot(slot(15, 1), "");
    dirs.setSlot(slot(15, 5), "Dentist");
    SyncOutcome moved = dirs.sync();
    EXPECT_EQ(moved.status, SyncStatus::Done) << linesOf(moved);
    EXPECT_EQ(moved.lines, std::vector<std::string>{"synced: nothing to change"});
    EXPECT_EQ(dirs.calendar(), (Slots{{slot(15, 5), "Dentist"}}));
    EXPECT_EQ(dirs.events().summaries, dirs.calendar());
    EXPECT_EQ(dirs.sync().lines, std::vector<std::string>{"synced: nothing to change"});
}

// A write that fails stops the run: it says what it wrote before, not what it meant to do, and
// the next run does the rest.
TEST(SyncRun, AFailedWriteSaysWhatWasWrittenBeforeIt) {
    SyncDirs dirs;
    dirs.setSlot(slot(16, 1), "Gym");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    std::string id;
    std::getline(std::ifstream(dirs.data().path / ".varnolik.id"), id);
    // Where the new slot's event goes, a directory stands.
    fs::path blocked = dirs.vdir() / ("varnolik-" + id + "-19880115T0800.ics");
    fs::create_directory(blocked);
    dirs.putEvent("phone-1.ics", "phone-1", slot(17, 3), "Phone call");
    dirs.setSlot(slot(15, 1), "Dentist");

    SyncOutcome failed = dirs.sync();
    EXPECT_EQ(failed.status, SyncStatus::Failed) << linesOf(failed);
    EXPECT_FALSE(saysLine(failed, "added to the vdir")) << linesOf(failed);
    EXPECT_TRUE(saysLine(failed, blocked.string())) << linesOf(failed);
    EXPECT_EQ(failed.lines.back(),
              "varnolik-cli: written before the error: Jan88apt.dat; the next sync does the rest")
        << linesOf(failed);

    fs::remove(blocked);
    SyncOutcome again = dirs.sync();
    EXPECT_EQ(again.status, SyncStatus::Done) << linesOf(again);
    Slots expected{{slot(15, 1), "Dentist"}, {slot(16, 1), "Gym"}, {slot(17, 3), "Phone call"}};
    EXPECT_EQ(dirs.calendar(), expected);
    EXPECT_EQ(dirs.events().summaries, expected);
}

// An occurrence of a series changed in the calendar goes to the series' own file as an
// override, as a phone writes one; the phone's later change of the whole series leaves it be.
TEST(SyncRun, AnOccurrenceChangedInTheCalendarIsSentAsAnOverride) {
    SyncDirs dirs;
    auto series = [](const std::string& summary, const std::string& overrides) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
               "DTSTAMP:19880101T000000Z\r\nDTSTART:19880115T100000\r\nDURATION:PT30M\r\n"
               "RRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:" +
               summary + "\r\nEND:VEVENT\r\n" + overrides + "END:VCALENDAR\r\n";
    };
    auto phoneWrites = [&](const std::string& text) {
        std::ofstream(dirs.vdir() / ".standup.new", std::ios::binary) << text;
        fs::rename(dirs.vdir() / ".standup.new", dirs.vdir() / "standup.ics");
    };
    phoneWrites(series("Standup", ""));
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    dirs.setSlot(slot(16, 5), "Standup, room 2");

    SyncOutcome sent = dirs.sync();
    EXPECT_EQ(sent.status, SyncStatus::Done) << linesOf(sent);
    std::string text = fileText(dirs.vdir() / "standup.ics");
    std::size_t override = text.find("RECURRENCE-ID:19880116T100000\r\n");
    ASSERT_NE(override, std::string::npos) << text;
    std::size_t begin = text.rfind("BEGIN:VEVENT", override);
    std::string occurrence = text.substr(begin, text.find("END:VEVENT", override) - begin);
    for (const char* line :
         {"SUMMARY:Standup\\, room 2\r\n", "DTSTART:19880116T100000\r\n", "UID:standup\r\n"})
        EXPECT_NE(occurrence.find(line), std::string::npos) << line << "\n" << occurrence;
    EXPECT_EQ(occurrence.find("RRULE"), std::string::npos) << occurrence;
    EXPECT_EQ(dirs.sync().lines, std::vector<std::string>{"synced: nothing to change"});

    // The phone renames the series and keeps the override.
    std::string kept = text.substr(begin, text.find("END:VEVENT", override) + 12 - begin) + "\r\n";
    phoneWrites(series("Daily standup", kept));
    SyncOutcome renamed = dirs.sync();
    EXPECT_EQ(renamed.status, SyncStatus::Done) << linesOf(renamed);
    EXPECT_EQ(dirs.calendar(), (Slots{{slot(15, 5), "Daily standup"},
                                      {slot(16, 5), "Standup, room 2"},
                                      {slot(17, 5), "Daily standup"}}));
}

// libical gives no occurrence after 2582: a series the window takes past that year is cut short
// there, and what it no longer gives beyond it is not taken for an occurrence deleted.
TEST(SyncRun, ASeriesLibicalEndsIn2582KeepsItsOccurrencesBeyond) {
    SyncDirs dirs;
    const Date today{2582, 6, 1};
    SyncOptions options;
    options.vdir = dirs.vdir();
    auto series = [](const std::string& overrides) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:day\r\n"
               "DTSTAMP:25820101T000000Z\r\nDTSTART:25000301T090000\r\nDURATION:PT30M\r\n"
               "RRULE:FREQ=YEARLY\r\nSUMMARY:Founders' day\r\nEND:VEVENT\r\n" +
               overrides + "END:VCALENDAR\r\n";
    };
    auto phoneWrites = [&](const std::string& text) {
        std::ofstream(dirs.vdir() / ".day.new", std::ios::binary) << text;
        fs::rename(dirs.vdir() / ".day.new", dirs.vdir() / "day.ics");
    };
    auto calendar = [&] {
        std::vector<std::string> texts;
        for (const SlotEntry& entry : readAgenda(dirs.data(), Date{2581, 1, 1}, Date{2584, 12, 31}).slots) {
            std::string text(entry.text.begin(), entry.text.end());
            while (!text.empty() && text.back() == ' ') text.pop_back();
            char when[16];
            std::snprintf(when, sizeof when, "%04d-%02d-%02d ", entry.at.date.year, entry.at.date.month,
                          entry.at.date.day);
            texts.push_back(when + text);
        }
        return texts;
    };
    // The 2583 occurrence is moved a day by an override of its own.
    phoneWrites(
        series("BEGIN:VEVENT\r\nUID:day\r\nDTSTAMP:25820101T000000Z\r\n"
               "RECURRENCE-ID:25830301T090000\r\nDTSTART:25830302T090000\r\nDURATION:PT30M\r\n"
               "SUMMARY:Founders' day\r\nEND:VEVENT\r\n"));
    SyncOutcome first = runSync(options, dirs.data(), today);
    EXPECT_EQ(first.status, SyncStatus::Partial) << linesOf(first);
    EXPECT_TRUE(saysLine(first, "not imported after 2582")) << linesOf(first);
    EXPECT_EQ(calendar(), (std::vector<std::string>{"2582-03-01 Founders' day", "2583-03-02 Founders' day"}));

    // The phone drops the override: the occurrence is back on the 1st, where libical does not
    // reach; it is still there, and the calendar keeps the one it has.
    phoneWrites(series(""));
    SyncOutcome second = runSync(options, dirs.data(), today);
    EXPECT_NE(second.status, SyncStatus::Failed) << linesOf(second);
    EXPECT_FALSE(saysLine(second, "erased")) << linesOf(second);
    EXPECT_EQ(calendar(), (std::vector<std::string>{"2582-03-01 Founders' day", "2583-03-02 Founders' day"}));
}

// A start typed at the head of the calendar's own event moves the event in its file: what the
// phone added to it (a place, an alarm) stays.
TEST(SyncRun, AStartTypedIntoTheCalendarsOwnEventKeepsWhatThePhoneAdded) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 2), "Dinner");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    fs::path file = dirs.vdir() / dirs.events().files.at(slot(15, 2));
    std::string text = fileText(file);
    const std::string added =
        "LOCATION:Luigi's\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Dinner\r\n"
        "TRIGGER:-PT15M\r\nEND:VALARM\r\n";
    text.insert(text.find("END:VEVENT"), added);
    std::ofstream(dirs.vdir() / ".phone.new", std::ios::binary) << text;
    fs::rename(dirs.vdir() / ".phone.new", file);
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);

    dirs.setSlot(slot(15, 2), "19:30 Dinner");
    SyncOutcome moved = dirs.sync();
    EXPECT_EQ(moved.status, SyncStatus::Done) << linesOf(moved);
    text = fileText(file);
    for (const char* line :
         {"T193000\r\n", "SUMMARY:Dinner\r\n", "LOCATION:Luigi's\r\n", "TRIGGER:-PT15M\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("T083000\r\n"), std::string::npos) << text;
    EXPECT_EQ(dirs.calendar(), (Slots{{slot(15, 2), "19:30 Dinner"}}));
    EXPECT_EQ(dirs.sync().lines, std::vector<std::string>{"synced: nothing to change"});
}

// An event over several days is linked in each month it reaches, every link with its file's
// signature: a run over one of those months that writes the file leaves none of the others with
// the signature of before, which would make the whole state damaged (and the next run a first
// run, doubling the event's days).
TEST(SyncRun, ARunOverChangedMonthsWritesNoFileAnotherMonthLinks) {
    SyncDirs dirs;
    std::ofstream(dirs.vdir() / ".trip.new", std::ios::binary)
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:trip\r\n"
           "DTSTAMP:19880101T000000Z\r\nDTSTART:19880131T100000\r\nDTEND:19880202T110000\r\n"
           "SUMMARY:Trip\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    fs::rename(dirs.vdir() / ".trip.new", dirs.vdir() / "trip.ics");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    dirs.setSlot(slot(31, 5), "10:00 Trip to Rome");
    SyncOutcome edited = dirs.sync();
    EXPECT_EQ(edited.status, SyncStatus::Done) << linesOf(edited);
    const Slots trip{{slot(31, 5), "10:00 Trip to Rome"},
                     {{{1988, 2, 1}, 1}, "All day Trip"},
                     {{{1988, 2, 2}, 1}, "All day Trip"}};
    EXPECT_EQ(dirs.calendar(), trip);

    lookAtEverythingNext(dirs);
    SyncOutcome whole = dirs.sync();
    EXPECT_FALSE(saysLine(whole, "is damaged")) << linesOf(whole);
    EXPECT_EQ(dirs.calendar().size(), 3u) << linesOf(whole);
    EXPECT_EQ(dirs.events().summaries.size(), 3u);
}

TEST(SyncRun, ARunOverChangedMonthsNeedsTheirPartOfTheStateWhole) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 1), "Dentist");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    // A January link with a day no month has: the section cannot be read.
    fs::path state = dirs.data().path / SYNC_STATE_FILE;
    std::string text;
    {
        std::ifstream in(state, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.replace(text.find("\t1988\t1\t15\t1\t"), 13, "\t1988\t1\t99\t1\t");
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text;
    dirs.setSlot(slot(15, 2), "Gym");

    SyncOutcome run = dirs.sync();
    EXPECT_EQ(run.kind, RunKind::Everything);
    EXPECT_TRUE(saysLine(run, ".varnolik.sync is damaged: taken as a first run, nothing deleted"));
    EXPECT_EQ(dirs.events().summaries.size(), 2u);
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);
}

// A section damaged in a month the run does not read is copied as it was, its checksum with it:
// the next run that reads it finds the damage and merges as a first run does, deleting nothing.
TEST(SyncRun, ADamagedSectionCopiedUnreadIsFoundByTheNextRunThatReadsIt) {
    SyncDirs dirs;
    const SlotRef february{{1988, 2, 10}, 1};
    dirs.setSlot(slot(15, 1), "Dentist");
    dirs.setSlot(february, "Gym");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    fs::path state = dirs.data().path / SYNC_STATE_FILE;
    auto stateText = [&] {
        std::ifstream in(state, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // February's link on another day: it still reads, but its section's checksum is not its text's.
    std::string text = stateText();
    ASSERT_NE(text.find("\t1988\t2\t10\t1\t"), std::string::npos) << text;
    text.replace(text.find("\t1988\t2\t10\t1\t"), 13, "\t1988\t2\t11\t1\t");
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text;

    dirs.setSlot(slot(15, 1), "Dentist 9:00");
    SyncOutcome typed = dirs.sync();
    EXPECT_EQ(typed.kind, RunKind::ChangedMonths) << linesOf(typed);
    EXPECT_NE(stateText().find("\t1988\t2\t11\t1\t"), std::string::npos);

    // A phone event in February: the next run reads February's section, and then everything.
    const SlotRef call{{1988, 2, 12}, 3};
    dirs.putEvent("phone-1.ics", "phone-1", call, "Phone call");
    SyncOutcome full = dirs.sync();
    EXPECT_EQ(full.kind, RunKind::Everything);
    EXPECT_TRUE(saysLine(full, ".varnolik.sync is damaged: taken as a first run, nothing deleted"))
        << linesOf(full);
    const Slots all{{slot(15, 1), "Dentist 9:00"}, {february, "Gym"}, {call, "Phone call"}};
    EXPECT_EQ(dirs.calendar(), all);
    EXPECT_EQ(dirs.events().summaries, all);
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);
}

// A state written before the sections had checksums is read as it was, once, and written back
// with them: the next sync is no first run.
TEST(SyncRun, AStateFromBeforeChecksumsIsWrittenBackWithThem) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 1), "Dentist");
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    fs::path state = dirs.data().path / SYNC_STATE_FILE;
    auto stateText = [&] {
        std::ifstream in(state, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string today = stateText();
    std::ofstream(state, std::ios::binary | std::ios::trunc) << stateAsBefore(today, "varnolik-sync 3");

    SyncOutcome run = dirs.sync();
    EXPECT_EQ(run.status, SyncStatus::Done) << linesOf(run);
    EXPECT_EQ(run.lines, std::vector<std::string>{"synced: nothing to change"});
    EXPECT_EQ(stateText(), today);
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);
}

TEST(SyncRun, ARunThatCannotReadASideChangesNothing) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 1), "Dentist");
    struct Case {
        const char* name;
        std::function<void(SyncDirs&)> spoil;
        std::string line;
        RunKind kind;
    };
    const Case cases[] = {
        {"no vdir", [](SyncDirs& d) { fs::remove(d.vdir()); }, " is not a directory; nothing synced",
         RunKind::Refused},
        {"a month file that cannot be read",
         [](SyncDirs& d) { fs::create_directory(d.data().path / "Feb88apt.dat"); },
         "varnolik-cli: Feb88apt.dat cannot be read; nothing synced", RunKind::Everything},
        {"a damaged UID store",
         [](SyncDirs& d) { std::ofstream(d.data().path / ".varnolik.uids") << "varnolik-uids 2\n"; },
         "varnolik-cli: .varnolik.uids is damaged (its first line is not \"varnolik-uids 1\"; move it away "
         "to "
         "go on without it); nothing synced",
         RunKind::Everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncDirs spoilt;
        spoilt.setSlot(slot(15, 1), "Dentist");
        c.spoil(spoilt);
        SyncOutcome run = spoilt.sync();
        EXPECT_EQ(run.status, SyncStatus::Failed);
        EXPECT_EQ(run.kind, c.kind);
        EXPECT_TRUE(saysLine(run, c.line)) << linesOf(run);
        EXPECT_FALSE(fs::exists(spoilt.data().path / SYNC_STATE_FILE));
        EXPECT_TRUE(!fs::exists(spoilt.vdir()) || fs::is_empty(spoilt.vdir()));
    }
}

TEST(SyncRun, ADryRunSaysWhatItWouldDoAndWritesNothing) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 1), "Dentist");
    SyncOutcome run = dirs.sync(/*dryRun=*/true);
    EXPECT_EQ(run.status, SyncStatus::Done);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "would: 1988-01-15 08:00 Dentist: typed in the calendar: added to the vdir",
                             "dry run, nothing written: 1 changes to the vdir, 0 to the month files"}));
    EXPECT_TRUE(fs::is_empty(dirs.vdir()));
    EXPECT_FALSE(fs::exists(dirs.data().path / SYNC_STATE_FILE));
}

TEST(SyncRun, EmptyingASideNeedsForce) {
    SyncDirs dirs;
    for (int h = 1; h <= 3; ++h) {
        std::string uid = "p";
        uid += std::to_string(h);
        dirs.putEvent(uid + ".ics", uid, slot(15, h), "Busy");
    }
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    for (const fs::directory_entry& entry : fs::directory_iterator(dirs.vdir())) fs::remove(entry.path());

    SyncOutcome refused = dirs.sync();
    EXPECT_EQ(refused.status, SyncStatus::Failed);
    EXPECT_TRUE(
        saysLine(refused, "the vdir holds no event now (another or an emptied vdir?); nothing changed"))
        << linesOf(refused);
    EXPECT_EQ(dirs.calendar().size(), 3u);

    SyncOutcome forced = dirs.sync(false, /*force=*/true);
    EXPECT_EQ(forced.status, SyncStatus::Done);
    EXPECT_TRUE(dirs.calendar().empty());
}

// The guard is for a side that vanished, not for ordinary work: events are counted, not slots.
TEST(SyncRun, OrdinaryDeletionsGoAheadAndAVanishedSideIsNamed) {
    struct Case {
        const char* name;
        int events;  // single events, Jan 1 .., beside a weekly series of 40, before the change
        std::function<void(SyncDirs&)> change;
        std::string refusal;  // "" when the sync goes ahead
    };
    auto eraseDays = [](int days) {
        return [days](SyncDirs& dirs) {
            for (int day = 1; day <= days; ++day) dirs.setSlot(slot(day, 1), "");
        };
    };
    const Case cases[] = {
        {"the only appointment erased", 1, eraseDays(1), ""},
        {"five of twelve erased", 12, eraseDays(5), ""},
        {"seven of twelve erased", 12, eraseDays(7),
         "this sync would remove 7 of the 13 events the last sync found from the vdir (month files moved "
         "away?)"},
        {"the month files moved away", 3,
         [](SyncDirs& dirs) {
             for (const fs::directory_entry& entry : fs::directory_iterator(dirs.data().path)) {
                 if (entry.path().filename().string().ends_with("apt.dat")) fs::remove(entry.path());
             }
         },
         "the data directory holds no month file now (month files moved away?); nothing changed: put the "
         "month "
         "files back, or run with --force"},
        {"a weekly series deleted on the phone", 2,
         [](SyncDirs& dirs) { fs::remove(dirs.vdir() / "weekly.ics"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncDirs dirs;
        for (int day = 1; day <= c.events; ++day) dirs.setSlot(slot(day, 1), "Event " + std::to_string(day));
        std::ofstream(dirs.vdir() / "weekly.ics", std::ios::binary)
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:weekly\r\n"
               "DTSTAMP:19880101T000000Z\r\nDTSTART:19880104T170000\r\nDURATION:PT30M\r\n"
               "RRULE:FREQ=WEEKLY;COUNT=40\r\nSUMMARY:Choir\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
        const std::size_t before = dirs.calendar().size();
        c.change(dirs);
        SyncOutcome run = dirs.sync();
        if (c.refusal.empty()) {
            EXPECT_NE(run.status, SyncStatus::Failed) << linesOf(run);
            EXPECT_LT(dirs.calendar().size() + dirs.events().summaries.size(), 2 * before);
        } else {
            EXPECT_EQ(run.status, SyncStatus::Failed);
            EXPECT_TRUE(saysLine(run, c.refusal)) << linesOf(run);
            EXPECT_EQ(dirs.events().summaries.size(), before);
        }
    }
}

TEST(SyncRun, AVdirFileWithASecondHardLinkIsReplacedAndTheBreakSaid) {
    SyncDirs dirs;
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    fs::path elsewhere = dirs.data().path / "elsewhere.ics";
    fs::create_hard_link(dirs.vdir() / "phone-1.ics", elsewhere);
    dirs.setSlot(slot(16, 3), "Phone call back");

    SyncOutcome run = dirs.sync();
    EXPECT_EQ(run.status, SyncStatus::Done);
    EXPECT_TRUE(saysLine(run, "varnolik-cli: " + (dirs.vdir() / "phone-1.ics").string() +
                                  " had a second hard link, which keeps the old event"))
        << linesOf(run);
    EXPECT_EQ(dirs.events().summaries.at(slot(16, 3)), "Phone call back");
    EXPECT_EQ(fs::hard_link_count(dirs.vdir() / "phone-1.ics"), 1u);
    std::ifstream old(elsewhere, std::ios::binary);
    std::string kept(std::istreambuf_iterator<char>(old), {});
    EXPECT_NE(kept.find("SUMMARY:Phone call\r\n"), std::string::npos);
}

// An event over several days comes in on each of them as import places it; a later day is a
// copy of the first, so what the calendar does to it is not sent, and said once.
TEST(SyncRun, AnEventOverSeveralDaysIsOnEachDayAndItsCopiesAreNotSent) {
    SyncDirs dirs;
    const std::string trip =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:trip\r\n"
        "DTSTAMP:19880101T000000Z\r\nDTSTART;VALUE=DATE:19880122\r\nDTEND;VALUE=DATE:19880125\r\n"
        "SUMMARY:Trip\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    std::ofstream(dirs.vdir() / "trip.ics", std::ios::binary) << trip;
    SyncOutcome first = dirs.sync();
    EXPECT_EQ(first.status, SyncStatus::Done) << linesOf(first);
    EXPECT_EQ(
        dirs.calendar(),
        (Slots{{slot(22, 1), "All day Trip"}, {slot(23, 1), "All day Trip"}, {slot(24, 1), "All day Trip"}}));
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);

    dirs.setSlot(slot(23, 1), "All day Trip to Rome");
    dirs.setSlot(slot(24, 1), "");
    SyncOutcome changed = dirs.sync();
    EXPECT_EQ(changed.status, SyncStatus::Partial) << linesOf(changed);
    EXPECT_TRUE(saysLine(changed,
                         "1988-01-23 08:00 All day Trip to Rome: a later day of an event over "
                         "several days, changed in the calendar: not sent"))
        << linesOf(changed);
    EXPECT_TRUE(saysLine(changed,
                         "1988-01-24 08:00 All day Trip: a later day of an event over several "
                         "days, erased in the calendar: not sent"))
        << linesOf(changed);
    std::ifstream in(dirs.vdir() / "trip.ics", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), trip);
    EXPECT_EQ(dirs.calendar(), (Slots{{slot(22, 1), "All day Trip"}, {slot(23, 1), "All day Trip to Rome"}}));
    SyncOutcome again = dirs.sync();
    EXPECT_EQ(again.kind, RunKind::NothingToDo) << linesOf(again);

    std::ofstream(dirs.vdir() / "long.ics", std::ios::binary)
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:long\r\n"
           "DTSTAMP:19880101T000000Z\r\nDTSTART;VALUE=DATE:19880105\r\nDTEND;VALUE=DATE:19880301\r\n"
           "SUMMARY:Sabbatical\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    SyncOutcome longer = dirs.sync();
    EXPECT_EQ(longer.status, SyncStatus::Partial) << linesOf(longer);
    EXPECT_TRUE(saysLine(longer,
                         "long.ics: \"Sabbatical\" lasts more than 31 days: put in on its first day "
                         "only, its other days: left in the vdir"))
        << linesOf(longer);
    EXPECT_EQ(dirs.calendar().at(slot(5, 1)), "All day Sabbatical");
    EXPECT_EQ(dirs.calendar().count(slot(6, 1)), 0u);
}

// The calendar saves January while a run is at work: the run read January before that save and
// meets the save's write lock when it comes to write the phone's change there. It leaves
// January as the calendar wrote it, with its links as the last run left them, and the next run
// merges both sides' changes.
TEST(SyncRun, AMonthWrittenWhileTheRunGoesOnIsLeftForTheNextRunToMerge) {
    SyncDirs dirs;
    dirs.setSlot(slot(15, 1), "Dentist");
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call at home");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t calendar = ::fork();
    if (calendar == 0) {
        FileWriteLock lock =
            FileWriteLock::take(dirs.data(), "Jan88apt.dat", "varnolik", std::chrono::seconds(5));
        char said = lock.held() ? 'y' : 'n';
        if (::write(ready[1], &said, 1) != 1) ::_exit(1);
        ::usleep(400'000);  // the run reads January meanwhile, and waits for this lock
        dirs.setSlot(slot(17, 5), "Typed meanwhile");
        ::_exit(0);
    }
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    SyncOutcome run = dirs.sync();
    int status = 0;
    ::waitpid(calendar, &status, 0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(run.status, SyncStatus::Partial) << linesOf(run);
    EXPECT_TRUE(saysLine(run, "Jan88apt.dat changed while the sync ran: left as it is for the next sync"))
        << linesOf(run);
    EXPECT_EQ(
        dirs.calendar(),
        (Slots{{slot(15, 1), "Dentist"}, {slot(16, 3), "Phone call"}, {slot(17, 5), "Typed meanwhile"}}));
    EXPECT_EQ(dirs.events().summaries.at(slot(16, 3)), "Phone call at home");

    SyncOutcome next = dirs.sync();
    EXPECT_EQ(next.status, SyncStatus::Done) << linesOf(next);
    const Slots merged{
        {slot(15, 1), "Dentist"}, {slot(16, 3), "Phone call at home"}, {slot(17, 5), "Typed meanwhile"}};
    EXPECT_EQ(dirs.calendar(), merged);
    EXPECT_EQ(dirs.events().summaries, merged);
    EXPECT_EQ(dirs.sync().lines, std::vector<std::string>{"synced: nothing to change"});
}

}  // namespace
}  // namespace varnolik::sync::testing
