// A process killed in the middle of saving leaves every file whole: each one holds exactly
// the contents of the last save that finished or of the one before, never a mixture and never
// nothing. Hundreds of kills at seeded random moments among the saves prove it, and a save
// after them still works with the killed saves' temporary files lying about. Files with a
// second hard link are written in place; there a kill may leave a file half-written, and the
// next start must put it back whole from its journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "save_contents.h"
#include "temp_dir.h"

namespace varnolik::robustness {
namespace {

using testing::Bytes;
using testing::TempDir;

constexpr std::uint32_t SEED = 19880928;
constexpr int KILLS = 300;
constexpr int LONGEST_WAIT_US = 20'000;

Bytes expectedFile(int generation, int numbers, std::size_t width, bool (*used)(int, int)) {
    Bytes bytes;
    for (int n = 1; n <= numbers; ++n) {
        if (!used(generation, n)) continue;
        bytes.push_back(static_cast<std::uint8_t>(n & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        std::string text = recordText(generation, n, width);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

Bytes expectedMonth(int generation) { return expectedFile(generation, 682, 32, slotUsed); }
Bytes expectedNotes(int generation) { return expectedFile(generation, 60, 70, lineUsed); }

// Which generation the file holds: 0 or 1, or -1 for anything else (missing, cut, mixed).
int generationOf(const TempDir& dir, const char* name, Bytes (*expected)(int)) {
    std::optional<Bytes> bytes = dir.read(name);
    if (!bytes) return -1;
    for (int generation = 0; generation <= 1; ++generation) {
        if (*bytes == expected(generation)) return generation;
    }
    return -1;
}

// Starts the save loop; returns once it says it is saving.
pid_t startSaving(const TempDir& dir) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl(VARNOLIK_SAVE_LOOP, VARNOLIK_SAVE_LOOP, dir.path().c_str(), "loop",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
    close(out[0]);
    if (said != "saving\n") {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Starts the save loop and kills it `waitUs` microseconds later, in whatever it is doing.
void killSavingAfter(const TempDir& dir, int waitUs) {
    pid_t child = startSaving(dir);
    ASSERT_GT(child, 0) << "the save loop did not start";
    struct timespec pause {
        0, waitUs * 1000L
    };
    nanosleep(&pause, nullptr);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the save loop ended by itself (a save failed) with status " << status;
}

int repair(const TempDir& dir) {
    std::string command = std::string(VARNOLIK_SAVE_LOOP) + " '" + dir.path().string() + "' repair";
    return std::system(command.c_str());
}

// The next start through a second path to the same directory (a bind mount, in a mount
// namespace of its own) and with another state directory.
int repairThroughAnotherPath(const TempDir& dir, const TempDir& mountPoint, const TempDir& otherState) {
    std::string command = "XDG_STATE_HOME='" + otherState.path().string() +
                          "' unshare -m sh -c 'mount --make-rprivate / && mount --bind \"$1\" \"$2\" && "
                          "exec \"$0\" \"$2\" repair' " +
                          VARNOLIK_SAVE_LOOP + " '" + dir.path().string() + "' '" +
                          mountPoint.path().string() + "'";
    return std::system(command.c_str());
}

int runOnce(const TempDir& dir, int generation) {
    std::string command =
        std::string(VARNOLIK_SAVE_LOOP) + " '" + dir.path().string() + "' once " + std::to_string(generation);
    return std::system(command.c_str());
}

// The directory holds the two files and perhaps temporary files of saves that were cut off.
int temporaryFiles(const TempDir& dir, std::vector<std::string>& strangers) {
    // The writer's temporary names: "." + the file's name + "." + six letters or digits.
    auto temporary = [](const std::string& name) {
        for (std::string file : {std::string(MONTH_FILE), std::string("notepad.dat")}) {
            std::string start = "." + file + ".";
            if (name.size() != start.size() + 6 || name.compare(0, start.size(), start) != 0) continue;
            bool alphanumeric = true;
            for (std::size_t i = start.size(); i < name.size(); ++i)
                alphanumeric = alphanumeric && std::isalnum(static_cast<unsigned char>(name[i]));
            if (alphanumeric) return true;
        }
        return false;
    };
    int count = 0;
    for (const std::string& name : dir.names()) {
        if (name == MONTH_FILE || name == "notepad.dat") continue;
        if (temporary(name)) {
            ++count;
        } else {
            strangers.push_back(name);
        }
    }
    return count;
}

TEST(KilledWhileSaving, EveryFileIsTheOldOrTheNewContentsAndLaterSavesStillWork) {
    TempDir dir;
    ASSERT_EQ(runOnce(dir, 0), 0);
    ASSERT_EQ(generationOf(dir, MONTH_FILE, expectedMonth), 0);
    ASSERT_EQ(generationOf(dir, "notepad.dat", expectedNotes), 0);

    std::mt19937 random(SEED);
    std::uniform_int_distribution<int> wait(0, LONGEST_WAIT_US);
    int seen[2][2] = {};  // [file][generation]
    for (int run = 0; run < KILLS; ++run) {
        int waitUs = wait(random);
        SCOPED_TRACE("seed " + std::to_string(SEED) + ", kill " + std::to_string(run) + " after " +
                     std::to_string(waitUs) + " us");
        ASSERT_NO_FATAL_FAILURE(killSavingAfter(dir, waitUs));

        int month = generationOf(dir, MONTH_FILE, expectedMonth);
        int notes = generationOf(dir, "notepad.dat", expectedNotes);
        ASSERT_NE(month, -1) << "the month file is neither the old nor the new contents: "
                             << dir.read(MONTH_FILE).value_or(Bytes{}).size() << " bytes";
        ASSERT_NE(notes, -1) << "notepad.dat is neither the old nor the new contents: "
                             << dir.read("notepad.dat").value_or(Bytes{}).size() << " bytes";
        ++seen[0][month];
        ++seen[1][notes];
        std::vector<std::string> strangers;
        temporaryFiles(dir, strangers);
        ASSERT_TRUE(strangers.empty()) << "unexpected file " << strangers.front();
    }

    // Without both generations and some cut-off saves, the kills never hit a save at all.
    std::vector<std::string> strangers;
    int leftOver = temporaryFiles(dir, strangers);
    std::printf("%d kills: month file old %d / new %d, notepad.dat old %d / new %d, %d saves cut off\n",
                KILLS, seen[0][0], seen[0][1], seen[1][0], seen[1][1], leftOver);
    EXPECT_GT(seen[0][0], 0);
    EXPECT_GT(seen[0][1], 0);
    EXPECT_GT(seen[1][0], 0);
    EXPECT_GT(seen[1][1], 0);
    EXPECT_GT(leftOver, 0) << "no kill landed inside a save";

    for (int generation : {1, 0}) {
        SCOPED_TRACE("a save of generation " + std::to_string(generation) + " after the kills");
        ASSERT_EQ(runOnce(dir, generation), 0);
        EXPECT_EQ(generationOf(dir, MONTH_FILE, expectedMonth), generation);
        EXPECT_EQ(generationOf(dir, "notepad.dat", expectedNotes), generation);
        EXPECT_EQ(temporaryFiles(dir, strangers), leftOver) << "a whole save leaves no file of its own";
    }
}

TEST(KilledWhileSaving, AFileWrittenInPlaceIsPutBackWholeByTheNextStart) {
    TempDir dir, links, state, mountPoint, otherState;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);  // the save loop's, through its environment
    const std::filesystem::path journals = state.path() / "varnolik";
    auto isJournal = [](const std::string& name) {
        return name == std::string(".") + MONTH_FILE + ".journal" || name == ".notepad.dat.journal";
    };
    ASSERT_EQ(runOnce(dir, 0), 0);
    // A second name for each file, so that no save may rename over it.
    for (const char* name : {MONTH_FILE, "notepad.dat"})
        ASSERT_EQ(::link((dir.path() / name).c_str(), (links.path() / name).c_str()), 0);

    std::mt19937 random(SEED + 1);
    std::uniform_int_distribution<int> wait(0, LONGEST_WAIT_US);
    int seen[2][2] = {};
    int cutOffInPlace = 0;
    for (int run = 0; run < KILLS; ++run) {
        int waitUs = wait(random);
        SCOPED_TRACE("seed " + std::to_string(SEED + 1) + ", kill " + std::to_string(run) + " after " +
                     std::to_string(waitUs) + " us");
        ASSERT_NO_FATAL_FAILURE(killSavingAfter(dir, waitUs));

        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(journals, ignored)) {
            (void)entry;
            ++cutOffInPlace;
        }
        for (const std::string& name : dir.names()) cutOffInPlace += isJournal(name) ? 1 : 0;
        // Every other next start comes by another path, with another state directory.
        ASSERT_EQ(run % 2 == 0 ? repair(dir) : repairThroughAnotherPath(dir, mountPoint, otherState), 0);
        int month = generationOf(dir, MONTH_FILE, expectedMonth);
        int notes = generationOf(dir, "notepad.dat", expectedNotes);
        ASSERT_NE(month, -1)
            << "after the next start the month file is neither the old nor the new contents: "
            << dir.read(MONTH_FILE).value_or(Bytes{}).size() << " bytes";
        ASSERT_NE(notes, -1) << "after the next start notepad.dat is neither the old nor the new contents: "
                             << dir.read("notepad.dat").value_or(Bytes{}).size() << " bytes";
        ++seen[0][month];
        ++seen[1][notes];
        for (const char* name : {MONTH_FILE, "notepad.dat"}) {
            ASSERT_TRUE(std::filesystem::equivalent(dir.path() / name, links.path() / name))
                << name << " was split from its second name";
        }
        ASSERT_TRUE(!std::filesystem::exists(journals) || std::filesystem::is_empty(journals, ignored))
            << "a journal outlived the next start";
        std::vector<std::string> strangers;
        ASSERT_EQ(temporaryFiles(dir, strangers), 0) << "an in-place write left a temporary file";
        ASSERT_TRUE(strangers.empty()) << "unexpected file " << strangers.front();
    }
    std::printf(
        "%d kills in place: month file old %d / new %d, notepad.dat old %d / new %d, "
        "%d writes cut off behind their journal\n",
        KILLS, seen[0][0], seen[0][1], seen[1][0], seen[1][1], cutOffInPlace);
    EXPECT_GT(seen[0][0], 0);
    EXPECT_GT(seen[0][1], 0);
    EXPECT_GT(seen[1][0], 0);
    EXPECT_GT(seen[1][1], 0);
    EXPECT_GT(cutOffInPlace, 0) << "no kill landed inside an in-place write";
}

TEST(KilledWhileSaving, TheNextStartRemovesTheTemporariesOfKilledSaves) {
    TempDir dir;
    ASSERT_EQ(runOnce(dir, 0), 0);
    for (int run = 0; run < 20; ++run) {
        pid_t child = startSaving(dir);
        ASSERT_GT(child, 0);
        struct timespec pause {
            0, 2'000'000L
        };
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    dir.write("stranger.txt", "not ours");
    ASSERT_EQ(repair(dir), 0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{MONTH_FILE, "notepad.dat", "stranger.txt"}));
}

// Every system call the saves of a stop make, failing each time it is made (EIO), one kind at a
// time, in a directory whose path can no longer be found (getcwd fails, as once it is removed):
// no exception escapes the stop (the save loop's status 4). The calls the program loader
// needs too may end the run before it starts; every other one must let it reach its end.
TEST(StopSaves, NoFailingSystemCallLetsAnExceptionOut) {
    struct Call {
        const char* name;
        bool loaderNeedsIt;
    };
    const Call calls[] = {{"openat", true},     {"read", true},    {"newfstatat", true},  {"close", true},
                          {"fstat", true},      {"write", false},  {"pwrite64", false},   {"fsync", false},
                          {"rename", false},    {"unlink", false}, {"fchmod", false},     {"fchown", false},
                          {"ftruncate", false}, {"mkdir", false},  {"getdents64", false}, {"readlink", false},
                          {"chmod", false},     {"lseek", false}};
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        TempDir dir, state;
        ASSERT_EQ(runOnce(dir, 0), 0);
        std::string name = call.name;
        // Run in the directory and given ".", as the calendar is.
        std::string command =
            "cd '" + dir.path().string() + "' && XDG_STATE_HOME='" + state.path().string() +
            "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -o /dev/null -e trace=" + name +
            ",getcwd -e inject=" + name + ":error=EIO -e inject=getcwd:error=ENOENT " + VARNOLIK_SAVE_LOOP +
            " . stop >/dev/null 2>&1";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 4) << "an exception escaped the stop's saves";
        if (!call.loaderNeedsIt) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

}  // namespace
}  // namespace varnolik::robustness
