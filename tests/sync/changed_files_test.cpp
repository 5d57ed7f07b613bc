// The run over the vdir files that changed, against a run over everything: two data directories
// with one id and two vdirs are given the same events and the same change, and one of them is
// made to look at everything. Both must end with the same slots, the same events in the vdir, the
// same report and the same state; and a run over everything after the small run finds nothing
// left to do, its state as the small run wrote it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "ical/uid.h"
#include "sync/sync_state.h"
#include "sync_fixture.h"

namespace varnolik::sync::testing {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string linesOf(const SyncOutcome& outcome) {
    std::string all;
    for (const std::string& line : outcome.lines) all += line + "\n";
    return all;
}

// The state as the two directories can share it: the signatures, of files that are not the same
// files, and the stamps left out.
SyncState sharedPart(SyncState state) {
    for (auto& [name, signature] : state.files) signature = {};
    state.stamps.reset();
    return state;
}

std::optional<SyncState> stateOf(const SyncDirs& dirs) {
    return parseSyncState(readText(dirs.data().path / SYNC_STATE_FILE));
}

std::string series(const std::string& summary) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:weekly\r\n"
           "DTSTAMP:19880101T000000Z\r\nDTSTART:19880104T170000\r\nDURATION:PT30M\r\n"
           "RRULE:FREQ=WEEKLY;COUNT=8\r\nSUMMARY:" +
           summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

void putFile(const SyncDirs& dirs, const std::string& name, const std::string& text) {
    std::ofstream(dirs.vdir() / ("." + name + ".new"), std::ios::binary) << text;
    fs::rename(dirs.vdir() / ("." + name + ".new"), dirs.vdir() / name);
}

std::string trip(const std::string& summary, const std::string& end = "19880202T110000") {
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:trip\r\n"
        "DTSTAMP:19880101T000000Z\r\nDTSTART:19880131T100000\r\nDTEND:";
    text += end;
    text += "\r\nSUMMARY:";
    text += summary;
    text += "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    return text;
}

// Events in January and February (one of them over days of both, one in a file whose name the
// state writes escaped), a weekly series over both, and a slot typed in the calendar.
void setUp(const SyncDirs& dirs) {
    std::ofstream(dirs.data().path / ical::DIRECTORY_ID_FILE) << "twins\n";
    dirs.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call");
    dirs.putEvent("phone-2.ics", "phone-2", slot(18, 5), "Review");
    dirs.putEvent("phone-3.ics", "phone-3", {{1988, 2, 9}, 4}, "Dentist");
    dirs.putEvent("phone-4.ics", "phone-4", slot(22, 9), "Lunch");
    dirs.putEvent("home%40phone.ics", "home@phone", slot(26, 4), "Call home");
    putFile(dirs, "weekly.ics", series("Choir"));
    putFile(dirs, "trip.ics", trip("Trip"));
    dirs.setSlot(slot(15, 1), "Gym");
}

// The phone's file rewritten where it is, its size and modification time put back: only its
// change time tells.
void rewriteInPlace(const SyncDirs& dirs, const std::string& name, const std::string& from,
                    const std::string& to) {
    fs::path file = dirs.vdir() / name;
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string text = readText(file);
    ASSERT_EQ(from.size(), to.size());
    text.replace(text.find(from), from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::in) << text;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(ChangedFiles, TheRunOverTheChangedFilesEndsAsTheRunOverEverything) {
    struct Case {
        const char* name;
        std::function<void(const SyncDirs&)> change;
        RunKind kind;  // of the small run
    };
    const Case cases[] = {
        {"a file replaced with a new SUMMARY",
         [](const SyncDirs& d) { d.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call home"); },
         RunKind::ChangedFiles},
        {"a new file", [](const SyncDirs& d) { d.putEvent("phone-5.ics", "phone-5", slot(19, 7), "Tea"); },
         RunKind::ChangedFiles},
        {"a file removed", [](const SyncDirs& d) { fs::remove(d.vdir() / "phone-2.ics"); },
         RunKind::ChangedFiles},
        {"an event moved to another month",
         [](const SyncDirs& d) {
             d.putEvent("phone-1.ics", "phone-1", {{1988, 3, 2}, 3}, "Phone call");
         },
         RunKind::ChangedFiles},
        {"a file under a new name, its UID kept",
         [](const SyncDirs& d) {
             d.putEvent("renamed.ics", "phone-1", slot(16, 3), "Phone call");
             fs::remove(d.vdir() / "phone-1.ics");
         },
         RunKind::ChangedFiles},
        {"a file replaced and another typed in the calendar, months apart",
         [](const SyncDirs& d) {
             d.putEvent("phone-2.ics", "phone-2", slot(18, 5), "Review at noon");
             d.setSlot({{1988, 4, 5}, 2}, "Taxes");
         },
         RunKind::ChangedFiles},
        {"changed on both sides",
         [](const SyncDirs& d) {
             d.putEvent("phone-1.ics", "phone-1", slot(16, 3), "Phone call at home");
             d.setSlot(slot(16, 3), "Phone call moved");
         },
         RunKind::ChangedFiles},
        {"rewritten in place beside a new file in its month",
         [](const SyncDirs& d) {
             rewriteInPlace(d, "phone-2.ics", "Review", "Revuew");
             d.putEvent("phone-5.ics", "phone-5", slot(19, 7), "Tea");
         },
         RunKind::ChangedFiles},
        {"a file whose name the state writes escaped replaced",
         [](const SyncDirs& d) {
             d.putEvent("home%40phone.ics", "home@phone", slot(26, 4), "Call home now");
         },
         RunKind::ChangedFiles},
        {"an event over days of two months replaced",
         [](const SyncDirs& d) { putFile(d, "trip.ics", trip("Trip to Rome")); }, RunKind::ChangedFiles},
        {"an event over days of two months cut short by a day",
         [](const SyncDirs& d) { putFile(d, "trip.ics", trip("Trip", "19880201T110000")); },
         RunKind::ChangedFiles},
        // Its later days are linked as a series' occurrences are.
        {"an event over days of two months removed",
         [](const SyncDirs& d) { fs::remove(d.vdir() / "trip.ics"); }, RunKind::Everything},
        {"the first day of an event over two months typed over, beside a new file",
         [](const SyncDirs& d) {
             d.setSlot(slot(31, 5), "10:00 Trip to Rome");
             d.putEvent("phone-5.ics", "phone-5", slot(19, 7), "Tea");
         },
         RunKind::Everything},
        {"a series changed", [](const SyncDirs& d) { putFile(d, "weekly.ics", series("Choir practice")); },
         RunKind::Everything},
        {"a new file with a UID the state names",
         [](const SyncDirs& d) { putFile(d, "copy.ics", readText(d.vdir() / "phone-4.ics")); },
         RunKind::Everything},
        {"a new file in January with the UID of one linked in February",
         [](const SyncDirs& d) { d.putEvent("other.ics", "phone-3", slot(25, 2), "Dentist"); },
         RunKind::Everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncDirs small;
        SyncDirs whole;
        for (const SyncDirs* dirs : {&small, &whole}) {
            setUp(*dirs);
            ASSERT_EQ(dirs->sync().status, SyncStatus::Done);
            // The look after the run's own write of Gym's file does not follow the escaped name:
            // the stamps are kept by the run after it.
            ASSERT_EQ(dirs->sync().lines, std::vector<std::string>{"synced: nothing to change"});
            ASSERT_EQ(dirs->sync().kind, RunKind::NothingToDo);
            c.change(*dirs);
        }
        lookAtEverythingNext(whole);

        SyncOutcome ran = small.sync();
        SyncOutcome everything = whole.sync();
        EXPECT_EQ(ran.kind, c.kind) << linesOf(ran);
        EXPECT_EQ(everything.kind, RunKind::Everything);
        EXPECT_EQ(ran.status, everything.status);
        EXPECT_EQ(ran.lines, everything.lines);
        EXPECT_EQ(small.calendar(), whole.calendar());
        VdirEvents events = small.events();
        EXPECT_EQ(events.summaries, whole.events().summaries);
        EXPECT_EQ(events.files, whole.events().files);
        std::optional<SyncState> state = stateOf(small);
        std::optional<SyncState> expected = stateOf(whole);
        ASSERT_TRUE(state && expected);
        EXPECT_EQ(sharedPart(*state), sharedPart(*expected));

        // Nothing is left that a look at everything would find, not even a signature.
        lookAtEverythingNext(small);
        SyncOutcome after = small.sync();
        EXPECT_EQ(after.kind, RunKind::Everything);
        EXPECT_EQ(after.lines, std::vector<std::string>{"synced: nothing to change"});
        std::optional<SyncState> again = stateOf(small);
        ASSERT_TRUE(again);
        again->stamps = state->stamps;
        EXPECT_EQ(*again, *state);
    }
}

// A writer that removes a file and writes it anew under its name, rather than renaming a new one
// over it, may be given the old inode back: the directory then lists every name with the inode
// the state has, and only the file's signature tells that it changed.
TEST(ChangedFiles, AFileWrittenAnewOnItsOldInodeIsTakenIn) {
    SyncDirs dirs;
    setUp(dirs);
    ASSERT_EQ(dirs.sync().status, SyncStatus::Done);
    ASSERT_EQ(dirs.sync().lines, std::vector<std::string>{"synced: nothing to change"});
    ASSERT_EQ(dirs.sync().kind, RunKind::NothingToDo);
    const fs::path file = dirs.vdir() / "phone-2.ics";
    std::string text = readText(file);
    text.replace(text.find("SUMMARY:Review"), 14, "SUMMARY:Review on Friday");
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << text;
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    if (after.st_ino != before.st_ino) GTEST_SKIP() << "this file system gave the file a new inode";

    SyncOutcome ran = dirs.sync();
    EXPECT_EQ(ran.status, SyncStatus::Done) << linesOf(ran);
    EXPECT_EQ(dirs.calendar().at(slot(18, 5)), "Review on Friday") << linesOf(ran);
    EXPECT_EQ(dirs.sync().kind, RunKind::NothingToDo);
}

}  // namespace
}  // namespace varnolik::sync::testing
