// Saves that fail for real: a directory the saving user cannot write, a file it may not replace,
// a file size limit that stops the write half-way, and an fsync that fails. Each runs the save in
// a process of its own, with unsaved changes and without. The old file must stay byte for byte,
// no temporary file may remain, and typed work must still be in the book.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "appointment_test_support.h"
#include "files/journal.h"

namespace varnolik::testing {
namespace {

struct ProbeResult {
    int status = -1;
    std::map<std::string, std::string> fields;
    std::string output;
};

ProbeResult runProbe(const std::string& wrapper, const TempDir& dir, const char* mode) {
    std::string command =
        wrapper + " " + VARNOLIK_SAVE_PROBE + " " + dir.path().string() + " " + mode + " 2>&1";
    ProbeResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
        result.output += buffer.data();
    result.status = ::pclose(pipe);
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::size_t equals = line.find('=');
        if (equals != std::string::npos) result.fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return result;
}

// Out of order, so that a save that went through would have rewritten it.
Bytes oldMonthFile() {
    Bytes bytes = record16(23, padded("Old appointment on the 2nd"));
    Bytes second = record16(5, padded("Old appointment on the 1st"));
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

constexpr const char* NOBODY = "setpriv --reuid=65534 --regid=65534 --clear-groups";

struct FailureCase {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::string wrapper;
    const char* reason;
};

TEST(SaveFailure, OldFileStaysNoTemporaryFileRemainsAndTypedWorkIsKept) {
    const FailureCase cases[] = {
        {"another owner's file, mode 0644, in a directory the user cannot write",
         [](const TempDir& dir) { std::filesystem::permissions(dir.path(), std::filesystem::perms(0755)); },
         NOBODY, "read-only"},
        {"read-only file system (a read-only bind mount of the directory)", [](const TempDir&) {},
         R"(unshare -m sh -c 'mount --bind -o ro "$1" "$1" && exec "$0" "$1" "$2"')",
         "Read-only file system"},
        {"another owner's file, mode 0644, in a sticky directory the user may write",
         [](const TempDir& dir) { std::filesystem::permissions(dir.path(), std::filesystem::perms(01777)); },
         NOBODY, "read-only"},
        {"file size limit reached during the write", [](const TempDir&) {}, "prlimit --fsize=20",
         "File too large"},
        // The leak checker cannot work under ptrace, so a sanitized probe runs without it here.
        {"fsync fails", [](const TempDir&) {},
         "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
         "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO",
         "Input/output error"},
    };
    for (const FailureCase& c : cases) {
        for (const char* mode : {"edit", "browse"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            TempDir dir;
            dir.write("Sep88apt.dat", oldMonthFile());
            ASSERT_EQ(::chmod((dir.path() / "Sep88apt.dat").c_str(), 0644), 0);
            c.prepare(dir);

            ProbeResult result = runProbe(c.wrapper, dir, mode);
            ASSERT_EQ(result.status, 0) << result.output;
            ASSERT_EQ(result.fields.count("ok"), 1u) << result.output;

            EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value()), describeBytes(oldMonthFile()));
            EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
            if (std::string(mode) == "edit") {
                EXPECT_EQ(result.fields["ok"], "0");
                EXPECT_EQ(result.fields["message"], std::string("Cannot save Sep88apt.dat: ") + c.reason);
                EXPECT_EQ(result.fields["kept"], "1");
                EXPECT_EQ(result.fields["slots"], "3") << "the two old appointments and the typed one";
            } else {
                // Nothing was unsaved, so nothing is lost: the save succeeds and the book is as shown.
                EXPECT_EQ(result.fields["ok"], "1");
                EXPECT_EQ(result.fields["message"], "");
                EXPECT_EQ(result.fields["slots"], "2");
            }
        }
    }
}

// The same probe with nothing in its way, so the failures above are the wrappers' doing.
TEST(SaveFailure, ProbeSavesWhenNothingStandsInTheWay) {
    TempDir dir;
    dir.write("Sep88apt.dat", oldMonthFile());
    ASSERT_EQ(::chown((dir.path() / "Sep88apt.dat").c_str(), 65534, 65534), 0);
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
    ProbeResult result = runProbe(NOBODY, dir, "edit");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.fields["ok"], "1") << result.output;
    EXPECT_EQ(result.fields["slots"], "3") << "the book still holds what it shows";
    EXPECT_EQ(result.fields["kept"], "0") << "and has nothing unsaved";
    Bytes expected;
    for (const auto& [slot, text] : std::map<int, std::string>{
             {5, "Old appointment on the 1st"}, {23, "Old appointment on the 2nd"}, {89, "Dentist"}}) {
        Bytes record = record16(static_cast<std::uint16_t>(slot), padded(text));
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value()), describeBytes(expected));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
}

// A directory the user may write in but not list: the file is replaced all the same, so the
// save must say so. Reporting it as failed would keep the book and, at F10, never let the
// calendar end, although every try writes the file.
TEST(SaveFailure, DirectoryThatCannotBeListedStillSaves) {
    TempDir dir;
    dir.write("Sep88apt.dat", oldMonthFile());
    ASSERT_EQ(::chmod((dir.path() / "Sep88apt.dat").c_str(), 0644), 0);
    ASSERT_EQ(::chown((dir.path() / "Sep88apt.dat").c_str(), 65534, 65534), 0);
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0733));
    ProbeResult result = runProbe(NOBODY, dir, "edit");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.fields["ok"], "1") << result.output;
    EXPECT_EQ(result.fields["message"], "");
    EXPECT_EQ(result.fields["kept"], "0") << "the typed appointment is in the file, not still unsaved";
    EXPECT_EQ(dir.read("Sep88apt.dat").value().size(), 3u * 34u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
}

// A file with a second hard link is written in place; when that write fails part-way (the first
// pwrite refused, as a full disk would), the old contents go back at once, the links stay one
// file, and no journal is left for the next start to play back.
TEST(SaveFailure, InPlaceWriteThatFailsPartWayPutsTheOldContentsBack) {
    TempDir dir, links, state;
    dir.write("Sep88apt.dat", oldMonthFile());
    ASSERT_EQ(::link((dir.path() / "Sep88apt.dat").c_str(), (links.path() / "second").c_str()), 0);
    const std::string trace = (state.path() / "trace").string();
    std::string wrapper = "XDG_STATE_HOME='" + state.path().string() +
                          "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
                          "strace -f -qq -o '" +
                          trace + "' -e trace=pwrite64,openat -e inject=pwrite64:error=ENOSPC:when=1";
    ProbeResult result = runProbe(wrapper, dir, "edit");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.fields["ok"], "0") << result.output;
    EXPECT_EQ(result.fields["message"], "Cannot save Sep88apt.dat: No space left on device");
    EXPECT_EQ(result.fields["kept"], "1");
    EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value()), describeBytes(oldMonthFile()));
    EXPECT_TRUE(std::filesystem::equivalent(dir.path() / "Sep88apt.dat", links.path() / "second"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
    std::error_code ignored;
    EXPECT_TRUE(!std::filesystem::exists(state.path() / "varnolik") ||
                std::filesystem::is_empty(state.path() / "varnolik", ignored))
        << "a journal was left behind";
    std::ifstream traced(trace);
    std::string calls(std::istreambuf_iterator<char>(traced), {});
    EXPECT_NE(calls.find(".Sep88apt.dat.journal\", O_WRONLY|O_CREAT|O_EXCL"), std::string::npos)
        << "no journal was ever made:\n"
        << calls;

    // Without the fault the same save goes through, in place.
    ProbeResult clean = runProbe("XDG_STATE_HOME='" + state.path().string() + "'", dir, "edit");
    EXPECT_EQ(clean.fields["ok"], "1") << clean.output;
    EXPECT_EQ(links.read("second").value().size(), 3u * 34u);
}

// The rename went through but the directory's sync failed (EIO), so the new name may not be on
// the disk. The file holds the typed bytes already, yet the save stays a failed one when it is
// tried again: F10 pressed a second time keeps a recovery copy instead of ending as if saved.
TEST(SaveFailure, AFailedDirectorySyncStaysAFailedSaveWhenTriedAgain) {
    TempDir dir;
    dir.write("Sep88apt.dat", oldMonthFile());
    // The first fsync is the new file's, the second the directory's.
    ProbeResult result = runProbe(
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
        "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2",
        dir, "edit-retry");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.fields["ok"], "0") << result.output;
    EXPECT_EQ(result.fields["message"], "Cannot save Sep88apt.dat: Input/output error");
    EXPECT_EQ(dir.read("Sep88apt.dat").value().size(), 3u * 34u) << "the rename itself was done";
    EXPECT_EQ(result.fields["retry_ok"], "0") << result.output;
    EXPECT_EQ(result.fields["retry_message"], "Cannot save Sep88apt.dat: Input/output error");
    EXPECT_EQ(result.fields["kept"], "1");
}

// An in-place save whose journal cannot be removed afterwards (unlink fails with EIO): the save
// went through, and the next start must not take the journal for a cut-off write and undo the
// typed appointment. And one whose journal cannot be marked finished (the second pwrite, after
// the file's own) is a failed save.
TEST(SaveFailure, AJournalThatOutlivesItsSaveUndoesNothingAndOneThatCannotBeFinishedFailsIt) {
    struct Case {
        const char* what;
        const char* inject;
        const char* ok;
    };
    const Case cases[] = {
        {"the journal cannot be removed", "-e trace=unlink -e inject=unlink:error=EIO", "1"},
        {"the journal cannot be marked finished", "-e trace=pwrite64 -e inject=pwrite64:error=EIO:when=2",
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, links, state;
        dir.write("Sep88apt.dat", oldMonthFile());
        ASSERT_EQ(::link((dir.path() / "Sep88apt.dat").c_str(), (links.path() / "second").c_str()), 0);
        ProbeResult result = runProbe("XDG_STATE_HOME='" + state.path().string() +
                                          "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
                                          "strace -f -qq -o /dev/null " +
                                          c.inject,
                                      dir, "edit");
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.fields["ok"], c.ok) << result.output;
        Bytes saved = dir.read("Sep88apt.dat").value();
        ASSERT_EQ(saved.size(), 3u * 34u) << "the typed appointment was written";

        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        static_cast<void>(replayJournals(dir.data()));
        EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value()), describeBytes(saved))
            << "the next start undid the save";
        EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
    }
}

}  // namespace
}  // namespace varnolik::testing
