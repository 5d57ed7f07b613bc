// The lock that keeps a second copy out of a data directory: it names the holder, it is gone
// the moment the holder dies however it dies, and nothing planted under its name can hang the
// start-up or make it write somewhere else.
#include "files/directory_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::TempDir;

std::string ownPidLine() { return std::to_string(getpid()) + "\n"; }

std::string lockFileText(const TempDir& dir) {
    auto bytes = dir.read(LOCK_FILE);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

TEST(InstanceLock, TheFirstHoldsItAndTheSecondIsToldWho) {
    TempDir dir;
    dir.write(LOCK_FILE, "4242\n");  // left by a run that has ended
    InstanceLock first = InstanceLock::take(dir.data());
    ASSERT_EQ(first.outcome(), InstanceLock::Outcome::Held);
    EXPECT_EQ(lockFileText(dir), ownPidLine());

    // Each take opens the file afresh, so even within one process the two locks conflict.
    InstanceLock second = InstanceLock::take(dir.data());
    ASSERT_EQ(second.outcome(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_EQ(second.holder(), getpid());
    EXPECT_EQ(second.refusal(),
              "already running in this directory (process " + std::to_string(getpid()) + ")");
    EXPECT_EQ(lockFileText(dir), ownPidLine()) << "the refused copy wrote to the lock file";
}

TEST(InstanceLock, IsFreeAgainOnceTheHolderEndsEvenByKill) {
    TempDir dir;
    {
        InstanceLock ended = InstanceLock::take(dir.data());
        ASSERT_EQ(ended.outcome(), InstanceLock::Outcome::Held);
    }
    EXPECT_EQ(InstanceLock::take(dir.data()).outcome(), InstanceLock::Outcome::Held);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        InstanceLock held = InstanceLock::take(dir.data());
        char said = held.outcome() == InstanceLock::Outcome::Held ? 'y' : 'n';
        if (write(ready[1], &said, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char said = 0;
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    close(ready[0]);
    ASSERT_EQ(said, 'y');

    InstanceLock whileAlive = InstanceLock::take(dir.data());
    EXPECT_EQ(whileAlive.outcome(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_EQ(whileAlive.holder(), child);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    InstanceLock afterKill = InstanceLock::take(dir.data());
    EXPECT_EQ(afterKill.outcome(), InstanceLock::Outcome::Held);
    EXPECT_EQ(lockFileText(dir), ownPidLine());
}

TEST(InstanceLock, AHolderThatNamesNoProcessIsStillRespected) {
    TempDir dir;
    InstanceLock first = InstanceLock::take(dir.data());
    ASSERT_EQ(first.outcome(), InstanceLock::Outcome::Held);
    // A holder caught between taking the lock and writing its id (or one in a read-only
    // directory) leaves no usable id behind.
    for (const char* text : {"", "12ab\n", "123"}) {
        SCOPED_TRACE(std::string("lock file holding \"") + text + "\"");
        dir.write(LOCK_FILE, text);
        InstanceLock second = InstanceLock::take(dir.data());
        EXPECT_EQ(second.outcome(), InstanceLock::Outcome::HeldElsewhere);
        EXPECT_EQ(second.holder(), std::nullopt);
        EXPECT_EQ(second.refusal(), "already running in this directory");
    }
}

TEST(InstanceLock, NothingButAPlainFileIsUsedAsTheLock) {
    TempDir dir;
    dir.write("elsewhere", "precious\n");
    ASSERT_EQ(symlink((dir.path() / "elsewhere").c_str(), (dir.path() / LOCK_FILE).c_str()), 0);
    EXPECT_EQ(InstanceLock::take(dir.data()).outcome(), InstanceLock::Outcome::Unavailable);
    EXPECT_EQ(*dir.read("elsewhere"), testing::bytesOf("precious\n"));

    TempDir fifoDir;
    ASSERT_EQ(mkfifo((fifoDir.path() / LOCK_FILE).c_str(), 0644), 0);
    EXPECT_EQ(InstanceLock::take(fifoDir.data()).outcome(), InstanceLock::Outcome::Unavailable);
}

}  // namespace
}  // namespace varnolik
