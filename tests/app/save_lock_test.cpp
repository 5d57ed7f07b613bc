// The calendar's save and another program's write of the same file: while the other holds the
// file's write lock past the second the save waits, row 22 names it, the file is left to it, and
// the save goes through at the next idle once the lock is free.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

// A record of the 28th's 8:00 half-hour with its text padded to the slot.
Bytes slotRecord(const std::string& text) {
    Bytes record = testing::record16(27 * 22 + 1, text);
    record.resize(2 + 32, ' ');
    return record;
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
    DeskHarness harness(28, 9, 1988);
    testing::TempDir& dir = harness.dir();
    MemoryDisplay& keys = harness.display();
    const Bytes theirs = slotRecord("Dentist");
    dir.write("Sep88apt.dat", theirs);
    OtherWriter other(dir.data(), "Sep88apt.dat");
    ASSERT_TRUE(other.holding());
    const std::string busy =
        "Sep88apt.dat is being written by varnolik-cli import (process " + std::to_string(other.pid()) + ")";

    keys.pushKeys({KEY_ENTER, KEY_DEL, KEY_INS});
    keys.typeText("Tea");
    keys.pushKey(KEY_ENTER);
    keys.pushPause();
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(rowText(view, 22), " " + fitMessage(busy));
        EXPECT_EQ(keys.bells(), 1);
        EXPECT_EQ(dir.read("Sep88apt.dat"), theirs) << "written under another's lock";
        other.letGo();
    });
    // The next key: the message goes, and the save, free now, is made.
    keys.pushKey(KEY_SPACE);
    keys.pushPause();
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(rowText(view, 22), "");
        EXPECT_EQ(dir.read("Sep88apt.dat"), slotRecord("Tea"));
        EXPECT_EQ(keys.bells(), 1);
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(dir.read("Sep88apt.dat"), slotRecord("Tea"));
}

}  // namespace
}  // namespace varnolik
