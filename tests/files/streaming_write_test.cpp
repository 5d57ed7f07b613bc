// A data file written in a stream: compared with the old file as the bytes come, replaced only
// when they differ, and left whole when the write fails part of the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "files/data_directory.h"
#include "files/file_io.h"
#include "files/safe_writer.h"
#include "temp_dir.h"

namespace varnolik::testing {
namespace {

// Text that differs from one line to the next, so that a piece copied from the wrong place shows.
std::string lines(std::size_t count, std::string_view tag = "line") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += tag;
        text += ' ';
        text += std::to_string(i);
        text += '\n';
    }
    return text;
}

// Streams `text` into `name` in pieces of `piece` bytes; the commit's result, or the failure.
WriteResult streamInto(const TempDir& dir, std::string_view name, const std::string& text, std::size_t piece,
                       HardLinks links = HardLinks::KeepOneFile) {
    StreamingWrite file(dir.data(), name, LARGEST_COMPANION_FILE, links);
    if (!file.status().ok) return file.status();
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::string_view part = std::string_view(text).substr(at, piece);
        if (!file.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(part.data()),
                                                      part.size())))
            return file.status();
    }
    return file.commit();
}

struct stat statOf(const TempDir& dir, std::string_view name) {
    struct stat info {};
    EXPECT_EQ(::stat((dir.path() / std::string(name)).c_str(), &info), 0);
    return info;
}

// The same bytes, whatever the pieces they come in, leave the file alone: the same inode, not
// written (its mtime stays), even where its mode forbids writing.
TEST(StreamingDataFile, TheSameBytesLeaveTheFileAsItWas) {
    const std::string text = lines(20000);  // well over one piece of the writer's
    for (std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{70000}, text.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TempDir dir;
        dir.write("store", text);
        ASSERT_EQ(::chmod((dir.path() / "store").c_str(), 0444), 0);
        struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "store").c_str(), old, 0), 0);
        struct stat before = statOf(dir, "store");

        WriteResult result = streamInto(dir, "store", text, piece);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_FALSE(result.written);
        struct stat after = statOf(dir, "store");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"store"});
    }
}

// Bytes that differ anywhere (far into the file, only at its end, or by being shorter) replace
// it whole: the part that agreed is copied from the old file, the rest streamed after it.
TEST(StreamingDataFile, BytesThatDifferReplaceTheFileWhole) {
    const std::string old = lines(20000);
    std::string lateChange = old;
    lateChange[150000] = '#';
    struct Case {
        const char* what;
        std::string now;
    } cases[] = {
        {"a byte changed far in", lateChange},
        {"lines added at the end", old + lines(3000, "more")},
        {"cut short", old.substr(0, 100000)},
        {"emptied", ""},
        {"other from the first byte", lines(100, "other")},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{4093}, std::size_t{70000}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            TempDir dir;
            dir.write("store", old);
            ASSERT_EQ(::chmod((dir.path() / "store").c_str(), 0640), 0);
            struct stat before = statOf(dir, "store");

            WriteResult result = streamInto(dir, "store", c.now, piece);
            ASSERT_TRUE(result.ok) << result.reason;
            EXPECT_TRUE(result.written);
            EXPECT_EQ(*dir.read("store"), bytesOf(c.now));
            struct stat after = statOf(dir, "store");
            EXPECT_NE(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode & 07777, 0640u);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"store"});
        }
    }
}

// A file with a second name is written in place, so both names see the new bytes, the agreeing
// part included.
TEST(StreamingDataFile, ASecondNameSeesTheWholeNewContents) {
    const std::string old = lines(20000);
    std::string now = old + lines(10, "added");
    TempDir dir;
    dir.write("store", old);
    ASSERT_EQ(::link((dir.path() / "store").c_str(), (dir.path() / "other").c_str()), 0);
    struct stat before = statOf(dir, "store");

    WriteResult result = streamInto(dir, "store", now, 4093);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_FALSE(result.linkBroken);
    EXPECT_EQ(*dir.read("store"), bytesOf(now));
    EXPECT_EQ(*dir.read("other"), bytesOf(now));
    EXPECT_EQ(statOf(dir, "store").st_ino, before.st_ino);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"other", "store"}));
}

// A write that fails part of the way (here the file size limit, after the agreeing part was
// copied and more streamed after it) leaves the old file whole and no temporary file beside it.
TEST(StreamingDataFile, AFailureMidwayLeavesTheOldFileAndNoTemporary) {
    const std::string old = lines(20000);
    std::string now = old.substr(0, 100000) + lines(40000, "new");
    ASSERT_GT(now.size(), 300000u);
    TempDir dir;
    dir.write("store", old);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit is on the files this process writes; the old one is already there.
        struct rlimit small {
            250000, 250000
        };
        ::setrlimit(RLIMIT_FSIZE, &small);
        WriteResult result = streamInto(dir, "store", now, 4093);
        ::_exit(!result.ok && result.reason == errorText(EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(*dir.read("store"), bytesOf(old));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"store"});
}

}  // namespace
}  // namespace varnolik::testing
