// The calendar's save and another program's write of the same file: while the other holds the
// file's write lock past the second the save waits, row 22 names it, the file is left to it, and
// the save goes through at the next idle once the lock is free.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/message_line.h"
#include "desk_harness.h"
#include "files/directory_lock.h"
#include "files/write_lock.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::Bytes;
using testing::DeskHarness;
using testing::rowText;

// A record padded to its width: the 28th's 8:00 half-hour of a month file, or a note pad's
// first line.
Bytes record(std::uint16_t number, std::size_t width, const std::string& text) {
    Bytes bytes = testing::record16(number, text);
    bytes.resize(2 + width, ' ');
    return bytes;
}

// A program at work in the directory (here an import) that holds the file's write lock until it
// is told to let go.
class OtherWriter {
public:
    OtherWriter(const DataDirectory& dir, const char* name) {
        int ready[2];
        int done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(done[1]);
            InstanceLock run = InstanceLock::take(dir, RunLock::Companion, "varnolik-cli import");
            FileWriteLock lock =
                FileWriteLock::take(dir, name, "varnolik-cli import", std::chrono::seconds(5));
            char said = run.outcome() == InstanceLock::Outcome::Held && lock.held() ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1) ::_exit(1);
            char told = 0;
            if (::read(done[0], &told, 1) < 0) ::_exit(1);
            ::_exit(0);
        }
        ::close(done[0]);
        ::close(ready[1]);
        letGo_ = done[1];
        char said = 0;
        holding_ = ::read(ready[0], &said, 1) == 1 && said == 'y';
        ::close(ready[0]);
    }
    ~OtherWriter() { letGo(); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }
    void letGo() {
        if (letGo_ < 0) return;
        ::close(letGo_);
        letGo_ = -1;
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int letGo_ = -1;
    bool holding_ = false;
};

TEST(SaveLock, ASaveThatMeetsAnotherWritersLockNamesItAndGoesThroughAtTheNextIdle) {
    struct Case {
        const char* name;
        const char* file;
        std::uint16_t number;
        std::size_t width;
        std::vector<KeyCode> toTheLine;  // from the title screen to the first line, emptied
        int messageRow;
    };
    const Case cases[] = {
        {"the month", "Sep88apt.dat", 27 * 22 + 1, 32, {KEY_ENTER, KEY_DEL, KEY_INS}, 22},
        {"the note pad", "notepad.dat", 1, 70, {KEY_ENTER, KEY_F5, KEY_DEL, KEY_INS}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        testing::TempDir& dir = harness.dir();
        MemoryDisplay& keys = harness.display();
        const Bytes theirs = record(c.number, c.width, "Dentist");
        const Bytes ours = record(c.number, c.width, "Tea");
        dir.write(c.file, theirs);
        OtherWriter other(dir.data(), c.file);
        ASSERT_TRUE(other.holding());
        const std::string busy = std::string(c.file) + " is being written by varnolik-cli import (process " +
                                 std::to_string(other.pid()) + ")";

        for (KeyCode key : c.toTheLine) keys.pushKey(key);
        keys.typeText("Tea");
        keys.pushKey(KEY_ENTER);
        keys.pushPause();
        keys.pushCheck([&](const ScreenModel& view) {
            std::string shown = " ";
            shown += fitMessage(busy);
            EXPECT_EQ(rowText(view, c.messageRow), shown);
            EXPECT_EQ(keys.bells(), 1);
            EXPECT_EQ(dir.read(c.file), theirs) << "written under another's lock";
            other.letGo();
        });
        // The next key: the message goes, and the save, free now, is made.
        keys.pushKey(KEY_SPACE);
        keys.pushPause();
        keys.pushCheck([&](const ScreenModel& view) {
            EXPECT_EQ(rowText(view, c.messageRow), "");
            EXPECT_EQ(dir.read(c.file), ours);
            EXPECT_EQ(keys.bells(), 1);
        });
        if (c.messageRow == 20) keys.pushKey(KEY_ESC);
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(dir.read(c.file), ours);
    }
}

}  // namespace
}  // namespace varnolik
