// The lock that keeps a second copy out of a data directory: it names the holder, it is gone
// the moment the holder dies however it dies, and nothing planted under its name can hang the
// start-up or make it write somewhere else.
#include "files/directory_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::TempDir;

std::string ownPidLine() { return std::to_string(getpid()) + " varnolik\n"; }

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

// import and sync run beside the calendar: their lock is their own, and it keeps a second of
// them out with a line that names the one at work.
TEST(InstanceLock, TheCompanionsLockIsItsOwn) {
    TempDir dir;
    InstanceLock calendar = InstanceLock::take(dir.data());
    ASSERT_EQ(calendar.outcome(), InstanceLock::Outcome::Held);
    InstanceLock sync = InstanceLock::take(dir.data(), RunLock::Companion, "varnolik-cli sync");
    ASSERT_EQ(sync.outcome(), InstanceLock::Outcome::Held) << sync.refusal();
    auto bytes = dir.read(COMPANION_LOCK_FILE);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::to_string(getpid()) + " varnolik-cli sync\n");
    EXPECT_EQ(lockFileText(dir), ownPidLine()) << "the companion wrote to the calendar's lock file";

    InstanceLock import = InstanceLock::take(dir.data(), RunLock::Companion, "varnolik-cli import");
    ASSERT_EQ(import.outcome(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_EQ(import.holderProgram(), "varnolik-cli sync");
    EXPECT_EQ(import.refusal(), "varnolik-cli sync is already at work in this directory (process " +
                                    std::to_string(getpid()) + ")");
    // A line left by a version that wrote the process id alone still names the process.
    dir.write(COMPANION_LOCK_FILE, "4242\n");
    EXPECT_EQ(InstanceLock::take(dir.data(), RunLock::Companion, "varnolik-cli import").refusal(),
              "another import or sync is already at work in this directory (process 4242)");
    // And the calendar's refusal of a second calendar keeps its words.
    EXPECT_EQ(InstanceLock::take(dir.data()).refusal(),
              "already running in this directory (process " + std::to_string(getpid()) + ")");
}

// Anything but a plain file of one link under the name stops the start with a line naming the
// path and what is wrong with it, and nothing it points to or links to is written.
TEST(InstanceLock, AnythingButAPlainFileOfOneLinkIsRefused) {
    struct Planted {
        const char* what;
        void (*plant)(const TempDir& dir);
        const char* reason;
    };
    const Planted cases[] = {
        {"a directory", [](const TempDir& dir) { std::filesystem::create_directory(dir.path() / LOCK_FILE); },
         " is a directory"},
        {"a symbolic link",
         [](const TempDir& dir) {
             ASSERT_EQ(symlink((dir.path() / "elsewhere").c_str(), (dir.path() / LOCK_FILE).c_str()), 0);
         },
         " is a symbolic link"},
        {"a dangling symbolic link",
         [](const TempDir& dir) {
             ASSERT_EQ(symlink((dir.path() / "nowhere").c_str(), (dir.path() / LOCK_FILE).c_str()), 0);
         },
         " is a symbolic link"},
        {"a FIFO", [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir.path() / LOCK_FILE).c_str(), 0644), 0); },
         " is a FIFO"},
        {"a hard link",
         [](const TempDir& dir) {
             ASSERT_EQ(link((dir.path() / "elsewhere").c_str(), (dir.path() / LOCK_FILE).c_str()), 0);
         },
         " has 2 links (other names for the same file)"},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        TempDir dir;
        dir.write("elsewhere", "precious\n");
        planted.plant(dir);
        for (int copy = 1; copy <= 2; ++copy) {
            InstanceLock lock = InstanceLock::take(dir.data());
            EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::Refused);
            EXPECT_EQ(lock.refusal(), "cannot guard this directory against a second copy: " +
                                          (dir.path() / LOCK_FILE).string() + planted.reason);
        }
        EXPECT_EQ(*dir.read("elsewhere"), testing::bytesOf("precious\n"));
        EXPECT_FALSE(dir.exists("nowhere")) << "the dangling link's target was created";
    }
}

// Runs `body` as the unprivileged user in a child process; its result is what the child's
// exit status says: 0 when every check in it held.
int asNobody(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(InstanceLock, AnotherUsersFileThatCannotBeOpenedIsRefused) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    dir.write(LOCK_FILE, "");
    ASSERT_EQ(chmod((dir.path() / LOCK_FILE).c_str(), 0), 0);
    const std::string expected = "cannot guard this directory against a second copy: cannot open " +
                                 (dir.path() / LOCK_FILE).string() + ": Permission denied";
    EXPECT_EQ(asNobody([&] {
                  InstanceLock lock = InstanceLock::take(dir.data());
                  if (lock.outcome() != InstanceLock::Outcome::Refused) return 1;
                  return lock.refusal() == expected ? 0 : 2;
              }),
              0);
}

// Where nobody may create the lock file, the directory's own lock still keeps a second copy out;
// and the copy that may write the lock file sees that lock too, so neither guard misses the other.
TEST(InstanceLock, ADirectoryNobodyMayWriteInIsStillGuarded) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(asNobody([&] {
                  InstanceLock first = InstanceLock::take(dir.data());
                  if (first.outcome() != InstanceLock::Outcome::Held) return 1;
                  InstanceLock second = InstanceLock::take(dir.data());
                  if (second.outcome() != InstanceLock::Outcome::HeldElsewhere) return 2;
                  if (second.refusal() != "already running in this directory") return 3;
                  return 0;
              }),
              0);
    EXPECT_FALSE(dir.exists(LOCK_FILE));

    // The other way round: one copy holds the lock file, and one that cannot open it comes.
    InstanceLock writer = InstanceLock::take(dir.data());
    ASSERT_EQ(writer.outcome(), InstanceLock::Outcome::Held);
    ASSERT_EQ(chmod((dir.path() / LOCK_FILE).c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(asNobody([&] {
                  InstanceLock lock = InstanceLock::take(dir.data());
                  return lock.outcome() == InstanceLock::Outcome::Refused ? 0 : 1;
              }),
              0)
        << "an unreadable lock file is refused, not run around";
    ASSERT_EQ(chmod((dir.path() / LOCK_FILE).c_str(), 0644), 0);
    EXPECT_EQ(asNobody([&] {
                  InstanceLock lock = InstanceLock::take(dir.data());
                  return lock.outcome() == InstanceLock::Outcome::HeldElsewhere ? 0 : 1;
              }),
              0);
}

}  // namespace
}  // namespace varnolik
