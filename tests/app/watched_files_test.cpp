// The open calendar and another program's writes to the shown month's file and the note pad:
// what the other program wrote is on the screen once the program waits for a key again, by
// whichever name it reached the file, and nothing wakes the program while nothing changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "appointments/day_panel.h"
#include "desk_harness.h"
#include "files/write_lock.h"
#include "notepad/note_pad.h"
#include "other_program.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

namespace fs = std::filesystem;

using testing::appointment;
using testing::Bytes;
using testing::describeBytes;
using testing::DeskHarness;
using testing::noteLine;
using testing::replaceByRename;
using testing::rowText;
using testing::TempDir;
using testing::writeFileAt;

const int EIGHT_ON_THE_28TH = 27 * 22 + 1;
const int NOON_ON_THE_28TH = 27 * 22 + 9;

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool shows(const ScreenModel& view, int row, const std::string& text) {
    return rowText(view, row).find(text) != std::string::npos;
}

TEST(WatchedFiles, AnotherProgramsWriteToTheShownMonthIsShown) {
    const Bytes ours = appointment(EIGHT_ON_THE_28TH, "Dentist");
    const Bytes theirs = joined(appointment(EIGHT_ON_THE_28TH, "Dentist moved"),
                                appointment(NOON_ON_THE_28TH, "Lunch with Ann"));
    using Step = std::function<void(const fs::path& data, const fs::path& elsewhere)>;
    struct Case {
        const char* name;
        Bytes before;  // nothing: no file when the calendar starts
        Step link;     // sets up the other name before the calendar starts
        Step write;    // the other program's write while the calendar waits
    };
    const char* file = "Sep88apt.dat";
    Step nothing = [](const fs::path&, const fs::path&) {};
    Step hardLink = [file](const fs::path& data, const fs::path& elsewhere) {
        ASSERT_EQ(::link((data / file).c_str(), (elsewhere / file).c_str()), 0);
    };
    Step symbolicLink = [file](const fs::path& data, const fs::path& elsewhere) {
        fs::rename(data / file, elsewhere / file);
        fs::create_symlink(elsewhere / file, data / file);
    };
    const Case cases[] = {
        {"replaced by a rename in the data directory", ours, nothing,
         [&](const fs::path& data, const fs::path&) { replaceByRename(data / file, theirs); }},
        {"written in place in the data directory", ours, nothing,
         [&](const fs::path& data, const fs::path&) { writeFileAt(data / file, theirs); }},
        {"made where there was none",
         {},
         nothing,
         [&](const fs::path& data, const fs::path&) { replaceByRename(data / file, theirs); }},
        {"made in capitals where there was none",
         {},
         nothing,
         [&](const fs::path& data, const fs::path&) { writeFileAt(data / "SEP88APT.DAT", theirs); }},
        {"written in place through a hard link in another directory", ours, hardLink,
         [&](const fs::path&, const fs::path& elsewhere) { writeFileAt(elsewhere / file, theirs); }},
        {"replaced by a rename at a symbolic link's target in another directory", ours, symbolicLink,
         [&](const fs::path&, const fs::path& elsewhere) { replaceByRename(elsewhere / file, theirs); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        TempDir elsewhere;
        const fs::path data = harness.dir().path();
        if (!c.before.empty()) {
            harness.dir().write(file, c.before);
            c.link(data, elsewhere.path());
        }
        MemoryDisplay& keys = harness.display();
        keys.pushKeys({KEY_ENTER, KEY_SPACE});
        keys.pushOtherProgram([&] { c.write(data, elsewhere.path()); });
        keys.pushCheck([&](const ScreenModel& view) {
            EXPECT_TRUE(shows(view, 11, "Dentist moved")) << rowText(view, 11);
            const int noon = slotPosition(9).row;
            EXPECT_TRUE(shows(view, noon, "Lunch with Ann")) << rowText(view, noon);
            EXPECT_EQ(rowText(view, 22), "") << "a clean take says nothing";
        });
        // The bar stayed on 8:30, where the space bar put it: the next one takes it to 9:00.
        keys.pushKey(KEY_SPACE);
        keys.pushCheck([&](const ScreenModel& view) {
            const SlotPosition nine = slotPosition(3);
            EXPECT_EQ(view.cells[nine.row][nine.column].attribute, ATTR_REVERSE) << "the bar on 9:00";
        });
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(harness.display().bells(), 0);
        EXPECT_GE(harness.display().watchWakes(), 1);
    }
}

TEST(WatchedFiles, TheWatchFollowsTheShownMonthAndEachReplacedFile) {
    DeskHarness harness(28, 9, 1988);
    const fs::path data = harness.dir().path();
    harness.dir().write("Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist"));
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_F2});
    // October: a file made, replaced, then written in place, each seen.
    keys.pushOtherProgram(
        [&] { replaceByRename(data / "Oct88apt.dat", appointment(EIGHT_ON_THE_28TH, "Fair opens")); });
    keys.pushCheck([](const ScreenModel& view) { EXPECT_TRUE(shows(view, 11, "Fair opens")); });
    keys.pushOtherProgram(
        [&] { replaceByRename(data / "Oct88apt.dat", appointment(EIGHT_ON_THE_28TH, "Fair moved")); });
    keys.pushCheck([](const ScreenModel& view) { EXPECT_TRUE(shows(view, 11, "Fair moved")); });
    keys.pushOtherProgram(
        [&] { writeFileAt(data / "Oct88apt.dat", appointment(EIGHT_ON_THE_28TH, "Fair off")); });
    keys.pushCheck([](const ScreenModel& view) { EXPECT_TRUE(shows(view, 11, "Fair off")); });
    // Back to September: its file is watched again, October's no longer.
    keys.pushKeys({KEY_F3});
    keys.pushOtherProgram([&] {
        writeFileAt(data / "Oct88apt.dat", appointment(EIGHT_ON_THE_28TH, "Not shown"));
        replaceByRename(data / "Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist at noon"));
    });
    keys.pushCheck([](const ScreenModel& view) { EXPECT_TRUE(shows(view, 11, "Dentist at noon")); });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(describeBytes(harness.dir().read("Oct88apt.dat").value()),
              describeBytes(appointment(EIGHT_ON_THE_28TH, "Not shown")));
}

// A burst of keys arms the watch only at its end: a write to the month shown meanwhile, after it
// was read and before it was watched, is shown all the same.
TEST(WatchedFiles, AWriteWithinABurstOfKeysIsShownWhenItEnds) {
    DeskHarness harness(28, 9, 1988);
    const fs::path data = harness.dir().path();
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_F2});
    keys.pushCheck([&](const ScreenModel&) {
        writeFileAt(data / "Oct88apt.dat", appointment(EIGHT_ON_THE_28TH, "Fair"));
    });
    keys.pushKeys({KEY_RIGHT, KEY_LEFT});
    keys.pushPause();
    keys.pushCheck(
        [](const ScreenModel& view) { EXPECT_TRUE(shows(view, 11, "Fair")) << rowText(view, 11); });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
}

TEST(WatchedFiles, WhatComesWhileTheScreenIsBusyIsShownAtOnceAfter) {
    DeskHarness harness(28, 9, 1988);
    const fs::path data = harness.dir().path();
    harness.dir().write("Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist"));
    MemoryDisplay& keys = harness.display();
    // The print selection has the screen: the panel is not drawn over it.
    keys.pushKeys({KEY_ENTER, KEY_F4});
    keys.pushOtherProgram(
        [&] { replaceByRename(data / "Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist moved")); });
    keys.pushCheck([](const ScreenModel& view) {
        for (int row = 0; row < SCREEN_ROWS; ++row) EXPECT_FALSE(shows(view, row, "Dentist moved")) << row;
    });
    keys.pushKey(KEY_ESC);
    keys.pushPause();
    keys.pushCheck([](const ScreenModel& view) { EXPECT_TRUE(shows(view, 11, "Dentist moved")); });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
}

TEST(WatchedFiles, TheNotePadOnItsScreenShowsAnotherProgramsWrite) {
    DeskHarness harness(28, 9, 1988);
    const fs::path data = harness.dir().path();
    harness.dir().write(NOTE_PAD_FILE, noteLine(1, "Ribbon"));
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_F5, KEY_SPACE});
    keys.pushOtherProgram([&] {
        replaceByRename(data / NOTE_PAD_FILE, joined(noteLine(1, "Ribbon, two"), noteLine(2, "Paper")));
    });
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(shows(view, 3, "Ribbon, two")) << rowText(view, 3);
        EXPECT_TRUE(shows(view, 4, "Paper")) << rowText(view, 4);
        EXPECT_EQ(view.cells[4][5].attribute, ATTR_REVERSE) << "the bar stays on line 2";
        EXPECT_EQ(view.cells[3][5].attribute, ATTR_NORMAL);
    });
    keys.pushKeys({KEY_ESC, KEY_F10});
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(describeBytes(harness.dir().read(NOTE_PAD_FILE).value()),
              describeBytes(joined(noteLine(1, "Ribbon, two"), noteLine(2, "Paper"))));
}

TEST(WatchedFiles, NothingWakesTheProgramWhileNothingChanges) {
    DeskHarness harness(28, 9, 1988);
    harness.dir().write("Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist"));
    harness.dir().write(NOTE_PAD_FILE, noteLine(1, "Ribbon"));
    // The calendar's own reads of its files, and its moves, which write nothing.
    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);
    keys.pushPause();
    keys.pushKeys({KEY_RIGHT, KEY_LEFT, KEY_SPACE});
    keys.pushPause();
    keys.pushKeys({KEY_F5, KEY_SPACE});
    keys.pushPause();
    keys.pushKeys({KEY_ESC, KEY_DOWN});
    keys.pushPause();
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.display().watchWakes(), 0);
}

}  // namespace
}  // namespace varnolik

namespace varnolik {
namespace {

// Neither a file removed (perhaps with its whole directory, its files going first) nor one that
// is there but cannot be read is taken for an empty month.
TEST(WatchedFiles, AFileRemovedOrMadeUnreadableIsNotTakenForAnEmptyOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> change;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& file) { fs::remove(file); }},
        {"made a directory",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        const fs::path file = harness.dir().path() / "Sep88apt.dat";
        harness.dir().write("Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist"));
        MemoryDisplay& keys = harness.display();
        keys.pushKey(KEY_ENTER);
        keys.pushOtherProgram([&] { c.change(file); });
        keys.pushCheck([&](const ScreenModel& view) {
            EXPECT_TRUE(shows(view, 11, "Dentist")) << rowText(view, 11);
            EXPECT_EQ(rowText(view, 22), "");
        });
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_GE(harness.display().watchWakes(), 1);
        EXPECT_EQ(harness.display().bells(), 0);
    }
}

// A writer at work on the file holds its write lock until its write is whole: a wake that comes
// meanwhile (here the writer's first close, in the middle of writing the file in place) takes
// nothing half-written, and the whole file is shown once the writer has let go.
TEST(WatchedFiles, AFileBeingWrittenUnderItsLockIsTakenOnlyWhenTheWriteIsWhole) {
    DeskHarness harness(28, 9, 1988);
    TempDir& dir = harness.dir();
    const fs::path file = dir.path() / "Sep88apt.dat";
    const Bytes before =
        joined(appointment(EIGHT_ON_THE_28TH, "Dentist"), appointment(NOON_ON_THE_28TH, "Lunch"));
    const Bytes after =
        joined(appointment(EIGHT_ON_THE_28TH, "Dentist moved"), appointment(NOON_ON_THE_28TH, "Lunch"));
    dir.write("Sep88apt.dat", before);
    std::optional<FileWriteLock> other;
    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);
    keys.pushOtherProgram([&] {
        other.emplace(FileWriteLock::tryTake(dir.data(), "Sep88apt.dat", "varnolik-cli import"));
        ASSERT_TRUE(other->held());
        // The first record written and the file closed; the second is still to come.
        writeFileAt(file, Bytes(after.begin(), after.begin() + 34));
    });
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_TRUE(shows(view, 11, "Dentist")) << rowText(view, 11);
        EXPECT_FALSE(shows(view, 11, "moved")) << rowText(view, 11);
        EXPECT_TRUE(shows(view, 19, "Lunch")) << "half a write taken: " << rowText(view, 19);
    });
    keys.pushOtherProgram([&] {
        writeFileAt(file, after);
        other.reset();
    });
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_TRUE(shows(view, 11, "Dentist moved")) << rowText(view, 11);
        EXPECT_TRUE(shows(view, 19, "Lunch")) << rowText(view, 19);
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value_or(Bytes{})), describeBytes(after));
}

}  // namespace
}  // namespace varnolik

namespace varnolik {
namespace {

// The calendar's save is kept out while another writer holds the file's write lock, so the book
// still holds what was typed when that writer's change comes in: the watch merges it as the save
// would, keeps both texts and says so.
TEST(WatchedFiles, AChangeMetWithSomethingUnsavedIsMergedAndAConflictSaidSo) {
    DeskHarness harness(28, 9, 1988);
    TempDir& dir = harness.dir();
    const fs::path file = dir.path() / "Sep88apt.dat";
    dir.write("Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist"));
    std::optional<FileWriteLock> other;
    MemoryDisplay& keys = harness.display();
    keys.pushKey(KEY_ENTER);
    keys.pushCheck([&](const ScreenModel&) {
        other.emplace(FileWriteLock::tryTake(dir.data(), "Sep88apt.dat", "varnolik-cli import"));
        ASSERT_TRUE(other->held());
    });
    keys.pushKeys({KEY_DEL, KEY_INS});
    keys.typeText("Dentist at nine");
    keys.pushKey(KEY_ENTER);
    keys.pushPause();
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_TRUE(shows(view, 22, "is being written by")) << rowText(view, 22);
    });
    keys.pushOtherProgram([&] {
        writeFileAt(file, appointment(EIGHT_ON_THE_28TH, "Dentist cancelled"));
        other.reset();
    });
    int bells = 0;
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_TRUE(shows(view, 11, "Dentist at nine")) << rowText(view, 11);
        EXPECT_TRUE(shows(view, 12, "Conflict: Dentist cancelled")) << rowText(view, 12);
        EXPECT_TRUE(shows(view, 22, "Conflict kept: ")) << rowText(view, 22);
        EXPECT_TRUE(shows(view, 22, "Dentist cancelled")) << rowText(view, 22);
        bells = keys.bells();
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value_or(Bytes{})),
              describeBytes(joined(appointment(EIGHT_ON_THE_28TH, "Dentist at nine"),
                                   appointment(EIGHT_ON_THE_28TH + 1, "Conflict: Dentist cancelled"))));
    EXPECT_GE(bells, 2) << "the lock's message and the conflict's";
}

}  // namespace
}  // namespace varnolik
