// The short write lock of a data file, between real processes: one file reached by every path a
// user can give it (a symbolic link to the directory, a bind mount, a hard or symbolic link from
// another data directory) is one lock, whether it is there yet or not; writers through two
// paths serialise; a waiter whose file was renamed over while it waited ends up holding the new
// file's lock; and a busy lock names its holder.
#include "files/write_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "files/directory_lock.h"
#include "files/journal.h"
#include "files/safe_writer.h"
#include "temp_dir.h"

namespace varnolik::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* MONTH = "Sep88apt.dat";

// A child process that runs `body` and talks with the test through two pipes, one letter at a
// time.
class Child {
public:
    explicit Child(const std::function<void(Child&)>& body) {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            out_ = up[1];
            in_ = down[0];
            body(*this);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        in_ = up[0];
        out_ = down[1];
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void send(char letter) const {
        if (::write(out_, &letter, 1) != 1) ::_exit(10);
    }
    // The next letter, or 0 when the other side has gone.
    char next() const {
        char letter = 0;
        return ::read(in_, &letter, 1) == 1 ? letter : 0;
    }
    // Tells it to end (a letter, not the pipe's end, which another child may hold open too) and
    // waits for it: its exit status.
    int end() {
        if (pid_ <= 0) return -1;
        char letter = 'q';
        // A child that has ended already closed its end of the pipe: the letter goes nowhere,
        // and must not end the test by SIGPIPE.
        struct sigaction ignore {};
        struct sigaction before {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &before);
        (void)!::write(out_, &letter, 1);
        ::sigaction(SIGPIPE, &before, nullptr);
        ::close(out_);
        ::close(in_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// A child that takes the lock of `name` in `dir` as `program` and holds it until it is ended.
std::unique_ptr<Child> holding(const fs::path& dir, const std::string& name, const std::string& program) {
    auto child = std::make_unique<Child>([=](Child& self) {
        FileWriteLock lock = FileWriteLock::take(DataDirectory{dir}, name, program, milliseconds(5000));
        self.send(lock.held() ? 'y' : 'n');
        self.next();
    });
    EXPECT_EQ(child->next(), 'y') << "the holder could not take the lock";
    return child;
}

// A bind mount of `source` at `target`, undone when it goes; none where mounts are not ours to
// make (not root, no mount namespace of our own).
class BindMount {
public:
    BindMount(const fs::path& source, const fs::path& target) {
        fs::create_directory(target);
        mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
        target_ = target;
    }
    ~BindMount() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path target_;
    bool mounted_ = false;
};

// Two data directories and the ways of reaching one file from both.
struct Reach {
    const char* how;
    // Sets the second path up; false when this machine cannot have it (a bind mount).
    std::function<bool(const TempDir& top, std::unique_ptr<BindMount>& mount)> setUp;
    const char* firstDir;
    const char* secondDir;
    bool fileThere;
};

const Reach REACHES[] = {
    {"one path", [](const TempDir&, auto&) { return true; }, "cal", "cal", true},
    {"a symbolic link to the directory",
     [](const TempDir& top, auto&) {
         fs::create_directory_symlink(top.path() / "cal", top.path() / "linked");
         return true;
     },
     "cal", "linked", true},
    {"a symbolic link to the directory, the file not made yet",
     [](const TempDir& top, auto&) {
         fs::create_directory_symlink(top.path() / "cal", top.path() / "linked");
         return true;
     },
     "cal", "linked", false},
    {"a bind mount",
     [](const TempDir& top, std::unique_ptr<BindMount>& mount) {
         mount = std::make_unique<BindMount>(top.path() / "cal", top.path() / "mounted");
         return mount->mounted();
     },
     "cal", "mounted", true},
    {"a bind mount, the file not made yet",
     [](const TempDir& top, std::unique_ptr<BindMount>& mount) {
         mount = std::make_unique<BindMount>(top.path() / "cal", top.path() / "mounted");
         return mount->mounted();
     },
     "cal", "mounted", false},
    {"a hard link from another data directory",
     [](const TempDir& top, auto&) {
         fs::create_directory(top.path() / "other");
         fs::create_hard_link(top.path() / "cal" / MONTH, top.path() / "other" / MONTH);
         return true;
     },
     "cal", "other", true},
    {"a symbolic link from another data directory",
     [](const TempDir& top, auto&) {
         fs::create_directory(top.path() / "other");
         fs::create_symlink(top.path() / "cal" / MONTH, top.path() / "other" / MONTH);
         return true;
     },
     "other", "cal", true},
    {"a dangling symbolic link from another data directory",
     [](const TempDir& top, auto&) {
         fs::create_directory(top.path() / "other");
         fs::create_symlink(top.path() / "cal" / MONTH, top.path() / "other" / MONTH);
         return true;
     },
     "other", "cal", false},
};

TEST(FileWriteLock, OneFileIsOneLockByEveryPathToIt) {
    for (const Reach& reach : REACHES) {
        SCOPED_TRACE(reach.how);
        TempDir top;
        fs::create_directory(top.path() / "cal");
        if (reach.fileThere) top.write(std::string("cal/") + MONTH, "month");
        std::unique_ptr<BindMount> mount;
        if (!reach.setUp(top, mount)) {
            std::printf("skipped for %s: no bind mount here\n", reach.how);
            continue;
        }
        const DataDirectory second{top.path() / reach.secondDir};
        {
            std::unique_ptr<Child> holder =
                holding(top.path() / reach.firstDir, MONTH, "varnolik-cli import");
            FileWriteLock refused = FileWriteLock::take(second, MONTH, "varnolik", milliseconds(100));
            EXPECT_EQ(refused.outcome(), FileWriteLock::Outcome::Busy);
            EXPECT_EQ(refused.holder().pid, holder->pid());
        }
        EXPECT_TRUE(FileWriteLock::tryTake(second, MONTH, "varnolik").held())
            << "free once the holder let go";
        EXPECT_EQ(top.exists(std::string("cal/") + MONTH), reach.fileThere)
            << "the lock made or removed the file";
        EXPECT_FALSE(top.exists("cal/.sep88apt.dat.lock")) << "the name's lock file was left behind";
    }
}

// Each writer adds one to a count in the file, through its own path, many times: with the lock
// around the read and the write, no addition is lost.
TEST(FileWriteLock, WritersThroughTwoPathsSerialise) {
    for (const char* second : {"linked", "mounted"}) {
        SCOPED_TRACE(second);
        TempDir top;
        fs::create_directory(top.path() / "cal");
        fs::create_directory_symlink(top.path() / "cal", top.path() / "linked");
        BindMount mount(top.path() / "cal", top.path() / "mounted");
        if (std::string(second) == "mounted" && !mount.mounted()) {
            std::printf("skipped: no bind mount here\n");
            continue;
        }
        constexpr int ROUNDS = 100;
        auto count = [](const fs::path& dir) {
            pid_t child = ::fork();
            if (child != 0) return child;
            const DataDirectory data{dir};
            for (int round = 0; round < ROUNDS; ++round) {
                FileWriteLock lock = FileWriteLock::take(data, MONTH, "counter", milliseconds(10000));
                if (!lock.held()) ::_exit(2);
                FileContents now = readWholeFile(data, MONTH);
                int value = now.readable ? std::stoi(std::string(now.bytes.begin(), now.bytes.end())) : 0;
                std::string next = std::to_string(value + 1);
                if (!writeDataFile(data, MONTH, bytesOf(next)).ok) ::_exit(3);
            }
            ::_exit(0);
        };
        pid_t a = count(top.path() / "cal");
        pid_t b = count(top.path() / second);
        int statusA = 0;
        int statusB = 0;
        ::waitpid(a, &statusA, 0);
        ::waitpid(b, &statusB, 0);
        EXPECT_EQ(statusA, 0);
        EXPECT_EQ(statusB, 0);
        EXPECT_EQ(top.read(std::string("cal/") + MONTH), bytesOf(std::to_string(2 * ROUNDS)));
    }
}

// The holder renames a new file over the name while another waits for the lock of the old one:
// the waiter, once it has the lock, holds the new file's, so a third writer cannot slip in.
TEST(FileWriteLock, AWaiterWhoseFileWasReplacedTakesTheNewFilesLock) {
    TempDir dir;
    dir.write(MONTH, "old");
    const DataDirectory data = dir.data();
    Child holder([&](Child& self) {
        FileWriteLock lock = FileWriteLock::take(data, MONTH, "varnolik", milliseconds(5000));
        self.send(lock.held() ? 'y' : 'n');
        if (self.next() != 'r') return;
        self.send(writeDataFile(data, MONTH, bytesOf("new")).ok ? 'w' : 'n');
        self.next();
    });
    ASSERT_EQ(holder.next(), 'y');
    Child waiter([&](Child& self) {
        FileWriteLock lock = FileWriteLock::take(data, MONTH, "waiter", milliseconds(5000));
        self.send(lock.held() ? 'y' : 'n');
        self.next();
    });
    ::usleep(100'000);  // the waiter is at the old file's lock
    holder.send('r');
    ASSERT_EQ(holder.next(), 'w');
    EXPECT_EQ(holder.end(), 0);
    ASSERT_EQ(waiter.next(), 'y');

    FileWriteLock third = FileWriteLock::tryTake(data, MONTH, "third");
    EXPECT_EQ(third.outcome(), FileWriteLock::Outcome::Busy) << "the waiter held the old file's lock";
    EXPECT_EQ(third.holder().pid, waiter.pid());
}

// A busy lock says who holds it: the program a lock file of the directory names for that
// process, else the process's own name; for a file not there yet, the line in its name's lock.
TEST(FileWriteLock, ABusyLockNamesItsHolder) {
    for (bool fileThere : {true, false}) {
        SCOPED_TRACE(fileThere ? "the file there" : "the file not made yet");
        TempDir dir;
        if (fileThere) dir.write(MONTH, "month");
        const DataDirectory data = dir.data();
        Child holder([&](Child& self) {
            InstanceLock run = InstanceLock::take(data, RunLock::Companion, "varnolik-cli import");
            FileWriteLock lock = FileWriteLock::take(data, MONTH, "varnolik-cli import", milliseconds(5000));
            self.send(run.outcome() == InstanceLock::Outcome::Held && lock.held() ? 'y' : 'n');
            self.next();
        });
        ASSERT_EQ(holder.next(), 'y');
        FileWriteLock busy = FileWriteLock::take(data, MONTH, "varnolik", milliseconds(50));
        ASSERT_EQ(busy.outcome(), FileWriteLock::Outcome::Busy);
        EXPECT_EQ(busy.refusal(), std::string(MONTH) + " is being written by varnolik-cli import (process " +
                                      std::to_string(holder.pid()) + ")");
    }
    // A holder no lock file of the directory names is named as the system names it.
    TempDir dir;
    dir.write(MONTH, "month");
    Child holder([&](Child& self) {
        FileWriteLock lock = FileWriteLock::take(dir.data(), MONTH, "anything", milliseconds(5000));
        self.send(lock.held() ? 'y' : 'n');
        self.next();
    });
    ASSERT_EQ(holder.next(), 'y');
    FileWriteLock busy = FileWriteLock::tryTake(dir.data(), MONTH, "varnolik");
    ASSERT_EQ(busy.outcome(), FileWriteLock::Outcome::Busy);
    EXPECT_EQ(busy.refusal(), std::string(MONTH) + " is being written by files_tests (process " +
                                  std::to_string(holder.pid()) + ")");
}

// A reader's lock is the writers' lock of a file that is there; of a file not there it makes
// nothing, so a directory being removed (the watch wakes as its files go) is left empty.
TEST(FileWriteLock, AReadersLockOfAFileNotThereMakesNothing) {
    TempDir dir;
    FileWriteLock absent = FileWriteLock::takeToRead(dir.data(), MONTH, "varnolik", milliseconds(50));
    EXPECT_EQ(absent.outcome(), FileWriteLock::Outcome::Absent);
    EXPECT_FALSE(absent.held());
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a lock file was made for the reader";

    dir.write(MONTH, "month");
    FileWriteLock reading = FileWriteLock::takeToRead(dir.data(), MONTH, "varnolik", milliseconds(50));
    ASSERT_TRUE(reading.held());
    Child writer([&](Child& self) {
        FileWriteLock lock = FileWriteLock::tryTake(dir.data(), MONTH, "varnolik-cli import");
        self.send(lock.held() ? 'y' : 'n');
    });
    EXPECT_EQ(writer.next(), 'n') << "a writer took the file while it was read";
}

// A start beside a writer at work (the calendar starting while an import writes a month file)
// leaves that write's temporary file and journal alone: they are the writer's until it lets go
// of the file's lock, and a start after that clears what a killed writer left.
TEST(FileWriteLock, AStartLeavesWhatAWriteGoingOnBesideItIsUsing) {
    TempDir dir;
    const Bytes old = bytesOf("Dentist at nine");
    const Bytes fresh = bytesOf("Optician at ten");
    dir.write(MONTH, old);
    dir.write(".Sep88apt.dat.Ab12Cd", "being written");
    Journal journal = beginJournal(dir.data(), MONTH, dir.path() / MONTH, old, fresh);
    ASSERT_TRUE(journal.ok) << journal.reason;
    Bytes half = fresh;
    std::copy(old.begin() + 4, old.end(), half.begin() + 4);
    dir.write(MONTH, half);  // the write in place half-way

    auto isMonth = [](std::string_view name) { return name == MONTH; };
    {
        std::unique_ptr<Child> writer = holding(dir.path(), MONTH, "varnolik-cli import");
        EXPECT_EQ(removeSaveTemporaries(dir.data(), isMonth), 0);
        EXPECT_EQ(replayJournals(dir.data()).restored, 0);
        EXPECT_TRUE(dir.exists(".Sep88apt.dat.Ab12Cd"));
        EXPECT_EQ(dir.read(MONTH), half) << "the writer's file was put back under it";
    }
    // The writer was killed: the next start clears and puts back what it left.
    EXPECT_EQ(removeSaveTemporaries(dir.data(), isMonth), 1);
    EXPECT_EQ(replayJournals(dir.data()).restored, 1);
    EXPECT_EQ(dir.read(MONTH), old);
}

}  // namespace
}  // namespace varnolik::testing
