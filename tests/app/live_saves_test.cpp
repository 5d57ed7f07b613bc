// The calendar's saves while another program writes the same files: a store without a change
// since its file was read or written leaves whatever the file holds now, whichever name the
// other program reached it by.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "desk_harness.h"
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
using testing::TempDir;
using testing::writeFileAt;

// Another program's write in place: the same file, truncated and written.
void rewriteInPlace(const fs::path& file, const Bytes& bytes) { writeFileAt(file, bytes); }

// The cases share one script: the calendar opens with the file in place, moves about without
// editing, the other program writes, and a key leaves the month or the program. Leaving is a
// moment when a save could run, so the bytes must still be the other program's afterwards, under
// both names where there are two.
TEST(LiveSaves, AStoreWithoutChangesNeverReplacesWhatAnotherProgramWrote) {
    const Bytes ours = appointment(3, "Read by the calendar");
    const Bytes theirs = appointment(5, "Written meanwhile");
    const Bytes notesOurs = noteLine(1, "read by the calendar");
    const Bytes notesTheirs = noteLine(2, "written meanwhile");
    struct Case {
        const char* name;
        const char* file;
        // When this is empty, link is not called either, since there is no file to link to.
        Bytes before;  // nothing: no file when the calendar starts
        Bytes after;
        KeyCode leave;
        // Sets up the second directory and the data directory's name for the file.
        std::function<void(const fs::path& data, const fs::path& elsewhere, const char* file)> link;
        // The other program's write, by whichever name it has.
        std::function<void(const fs::path& data, const fs::path& elsewhere, const char* file)> write;
    };
    auto nothing = [](const fs::path&, const fs::path&, const char*) {};
    // Builds a write step for the table. The step runs later, inside harness.run(), so it holds
    // its own copy of the bytes.
    auto sameDirectory = [&](const Bytes& bytes) {
        return [bytes](const fs::path& data, const fs::path&, const char* file) {
            replaceByRename(data / file, bytes);
        };
    };
    // Both names share one inode, so a write in place through the other directory shows up under
    // the data directory's name too. Hard links cannot cross file systems, so both temporary
    // directories must be on the same one. A failed ASSERT leaves only this lambda, not the test.
    auto hardLink = [](const fs::path& data, const fs::path& elsewhere, const char* file) {
        ASSERT_EQ(::link((data / file).c_str(), (elsewhere / file).c_str()), 0);
    };
    // The file has to move away first: create_symlink fails while the name is still taken.
    auto symbolicLink = [](const fs::path& data, const fs::path& elsewhere, const char* file) {
        fs::rename(data / file, elsewhere / file);
        fs::create_symlink(elsewhere / file, data / file);
    };
    // The copy of bytes matters here: the table passes a temporary Bytes{}, which is gone long
    // before the step runs, so a captured reference would dangle.
    auto inPlaceElsewhere = [&](const Bytes& bytes) {
        return [bytes](const fs::path&, const fs::path& elsewhere, const char* file) {
            rewriteInPlace(elsewhere / file, bytes);
        };
    };
    // The rename puts a new inode at the target, and the symbolic link follows it because it holds
    // a path. With a hard link the same rename would part the two names, so the hard link cases
    // write in place.
    auto renameElsewhere = [&](const Bytes& bytes) {
        return [bytes](const fs::path&, const fs::path& elsewhere, const char* file) {
            replaceByRename(elsewhere / file, bytes);
        };
    };
    const Case cases[] = {
        {"replaced in the same directory, then F2", "Sep88apt.dat", ours, theirs, KEY_F2, nothing,
         sameDirectory(theirs)},
        {"made where there was none, then F2",
         "Sep88apt.dat",
         {},
         theirs,
         KEY_F2,
         nothing,
         sameDirectory(theirs)},
        {"emptied in place through a hard link from another directory, then F1", "Sep88apt.dat", ours,
         Bytes{}, KEY_F1, hardLink, inPlaceElsewhere(Bytes{})},
        {"replaced at a symbolic link's target in another directory, then F3", "Sep88apt.dat", ours, theirs,
         KEY_F3, symbolicLink, renameElsewhere(theirs)},
        {"the note pad replaced in the same directory, then F10", NOTE_PAD_FILE, notesOurs, notesTheirs,
         KEY_F10, nothing, sameDirectory(notesTheirs)},
        {"the note pad rewritten through a hard link, then F10", NOTE_PAD_FILE, notesOurs, notesTheirs,
         KEY_F10, hardLink, inPlaceElsewhere(notesTheirs)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        TempDir elsewhere;
        const fs::path data = harness.dir().path();
        if (!c.before.empty()) {
            harness.dir().write(c.file, c.before);
            c.link(data, elsewhere.path(), c.file);
        }
        // Taken before the run, because a save that renamed a new file over the link's own name
        // would turn it into a regular file.
        const bool wasLink = fs::is_symlink(data / c.file);
        MemoryDisplay& keys = harness.display();
        keys.pushKeys({KEY_ENTER, KEY_RIGHT, KEY_SPACE});
        // Runs during harness.run(), once the keys before it have been handled and before the
        // leaving key, so the write falls between two keys.
        keys.pushCheck([&](const ScreenModel&) { c.write(data, elsewhere.path(), c.file); });
        keys.pushKey(c.leave);
        // F10 ends the run, so a case that leaves by another key still needs it, and a case that
        // leaves by F10 must not get it twice.
        if (c.leave != KEY_F10) keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        // A missing file reads as the single byte '-', which keeps it apart from the file that is
        // meant to end up empty.
        EXPECT_EQ(describeBytes(harness.dir().read(c.file).value_or(Bytes{'-'})), describeBytes(c.after));
        if (fs::exists(elsewhere.path() / c.file)) {
            EXPECT_EQ(describeBytes(elsewhere.read(c.file).value()), describeBytes(c.after))
                << "the other name";
        }
        EXPECT_EQ(fs::is_symlink(data / c.file), wasLink) << "the link stays a link";
    }
}

}  // namespace
}  // namespace varnolik

namespace varnolik {
namespace {

// Tells whether a file was written between two looks: a replacement by rename changes the inode, a
// write in place the modification time.
struct FileStamp {
    ino_t inode = 0;
    std::int64_t modified = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const fs::path& file) {
    struct stat info {};
    // A file that cannot be looked up gives the zero stamp, so one that vanished differs from its
    // earlier stamp.
    if (::stat(file.c_str(), &info) != 0) return {};
    // Seconds are widened to 64 bits before the multiplication; the nanoseconds keep two writes
    // within one second apart.
    return {info.st_ino, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// A day has 22 half-hours and slots count from 1 at 8:00 on the 1st, so 27 full days come first:
// 27 * 22 + 1 = 595.
const int EIGHT_ON_THE_28TH = 27 * 22 + 1;

TEST(LiveSaves, WhatIsTypedIsWrittenOnceTheTypingStops) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    TempDir& dir = harness.dir();
    keys.pushKeys({KEY_ENTER, KEY_INS});
    keys.typeText("Dentist");
    // The line is not ended yet: nothing of it is written, however long the pause.
    keys.pushPause();
    keys.pushCheck(
        [&](const ScreenModel&) { EXPECT_FALSE(dir.exists("Sep88apt.dat")) << "a line being typed"; });
    keys.pushKeys({KEY_ENTER, KEY_RIGHT});
    // Typed ahead, the keys after Enter come first; the write waits for the end of the burst.
    keys.pushCheck([&](const ScreenModel&) { EXPECT_FALSE(dir.exists("Sep88apt.dat")) << "within a burst"; });
    keys.pushKey(KEY_LEFT);
    keys.pushPause();
    keys.pushCheck([&](const ScreenModel& view) {
        // Compares the whole file, so a second record or a missing blank in the padding fails too.
        EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value_or(Bytes{'-'})),
                  describeBytes(appointment(EIGHT_ON_THE_28TH, "Dentist")));
        EXPECT_EQ(testing::rowText(view, 22), "") << "a clean save says nothing";
    });
    // The note pad's line is written while the note pad is still on the screen.
    keys.pushKeys({KEY_F5, KEY_INS});
    keys.typeText("Ribbon");
    keys.pushKey(KEY_ENTER);
    keys.pushPause();
    keys.pushCheck([&](const ScreenModel&) {
        EXPECT_EQ(describeBytes(dir.read(NOTE_PAD_FILE).value_or(Bytes{'-'})),
                  describeBytes(noteLine(1, "Ribbon")));
    });
    keys.pushKeys({KEY_ESC, KEY_F10});
    EXPECT_EQ(harness.run(), 0);
    // Counts over the whole run: neither the month's save nor the note pad's may ring.
    EXPECT_EQ(keys.bells(), 0);
}

TEST(LiveSaves, MovingAboutWritesNothing) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    TempDir& dir = harness.dir();
    dir.write("Sep88apt.dat", appointment(EIGHT_ON_THE_28TH, "Dentist"));
    dir.write(NOTE_PAD_FILE, noteLine(1, "Ribbon"));
    const FileStamp month = stampOf(dir.path() / "Sep88apt.dat");
    const FileStamp notes = stampOf(dir.path() / NOTE_PAD_FILE);
    keys.pushKey(KEY_ENTER);
    // The pause before each key gives an idle save its chance in the state the previous key left.
    for (KeyCode key :
         {KEY_RIGHT, KEY_SPACE, KEY_DOWN, KEY_F5, KEY_SPACE, KEY_PGDN, KEY_ESC, KEY_LEFT, KEY_UP}) {
        keys.pushPause();
        keys.pushKey(key);
    }
    // An edit undone before the typing stops leaves nothing to write either.
    keys.pushKeys({KEY_F3, KEY_DEL, KEY_INS});
    keys.typeText("Dentist");
    keys.pushKey(KEY_ENTER);
    // The first pause since the deletion, so an idle save sees only the restored text and never
    // the emptied slot.
    keys.pushPause();
    keys.pushCheck([&](const ScreenModel&) {
        EXPECT_TRUE(stampOf(dir.path() / "Sep88apt.dat") == month) << "the month file was written";
        EXPECT_TRUE(stampOf(dir.path() / NOTE_PAD_FILE) == notes) << "the note pad was written";
        EXPECT_FALSE(dir.exists("Oct88apt.dat"))
            << "an empty month gets its file when it is left, not at idle";
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
}

TEST(LiveSaves, AFailingWriteIsSaidOnceAndTriedAgainAfterTheNextChange) {
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    TempDir& dir = harness.dir();
    dir.write("Sep88apt.dat", Bytes{});
    fs::permissions(dir.path() / "Sep88apt.dat", fs::perms::owner_read);
    // Set by the first check while the run is going and compared by the second, so both capture it
    // by reference.
    int bellsBefore = 0;
    // Moves the bar before typing, so each text gets a slot of its own, and ends in a pause so
    // that the save is tried at idle.
    auto typeAt = [&](KeyCode moveFirst, const char* text) {
        keys.pushKeys({moveFirst, KEY_INS});
        keys.typeText(text);
        keys.pushKey(KEY_ENTER);
        keys.pushPause();
    };
    keys.pushKey(KEY_ENTER);
    typeAt(KEY_SPACE, "Dentist");
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(testing::rowText(view, 22), " Cannot save Sep88apt.dat: read-only");
        EXPECT_EQ(keys.bells(), 1);
        bellsBefore = keys.bells();
    });
    // The same failure again, after the next change: no second bell, and the row stays clear.
    typeAt(KEY_SPACE, "Lunch");
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(testing::rowText(view, 22), "");
        EXPECT_EQ(keys.bells(), bellsBefore);
    });
    // Moving about tries nothing; once the file may be written, the next change is written.
    keys.pushCheck(
        [&](const ScreenModel&) { fs::permissions(dir.path() / "Sep88apt.dat", fs::perms::owner_all); });
    keys.pushKey(KEY_RIGHT);
    keys.pushPause();
    // Still empty although the file can be written again: a pause alone does not repeat the failed
    // save, it takes a new change.
    keys.pushCheck([&](const ScreenModel&) { EXPECT_EQ(dir.read("Sep88apt.dat"), Bytes{}); });
    typeAt(KEY_SPACE, "Tea");
    // Each record is 2 + 32 = 34 bytes, so 102 bytes are three records: the two texts whose saves
    // failed were kept in memory and go out together with the third.
    keys.pushCheck(
        [&](const ScreenModel&) { EXPECT_EQ(dir.read("Sep88apt.dat").value_or(Bytes{}).size(), 3u * 34); });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
}

}  // namespace
}  // namespace varnolik
