// The file helpers both stores use: the lookup without regard to case, the whole-file read,
// and the atomic write's permissions and its temporary files.
#include "files/data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "temp_dir.h"

namespace varnolik::testing {
namespace {

// The answer is the name as it stands on disk, not as it was asked for. Once both spellings exist
// the exact one wins, which needs a file system that tells case apart. A name one letter short
// matches nothing, and a missing directory gives nullopt like a missing file.
TEST(FindFileNoCase, ExactNameFirstThenAnyCaseThenNothing) {
    TempDir dir;
    dir.write("NOTEPAD.DAT", "x");
    EXPECT_EQ(findFileNoCase(dir.data(), "notepad.dat"), "NOTEPAD.DAT");
    EXPECT_EQ(findFileNoCase(dir.data(), "NotePad.Dat"), "NOTEPAD.DAT");
    dir.write("notepad.dat", "y");
    EXPECT_EQ(findFileNoCase(dir.data(), "notepad.dat"), "notepad.dat");
    EXPECT_EQ(findFileNoCase(dir.data(), "notepad.da"), std::nullopt);
    EXPECT_EQ(findFileNoCase(DataDirectory{dir.path() / "gone"}, "notepad.dat"), std::nullopt);
}

TEST(ReadWholeFile, BytesAsTheyAreOrNotReadable) {
    TempDir dir;
    // The length is given because the first byte is zero and would end a plain C string at once.
    // The others would show a text-mode read: Ctrl-Z, a CR LF pair and a byte above 127.
    Bytes bytes = bytesOf(std::string_view("\x00\x1A\r\n\xFF", 5));
    dir.write("file", bytes);
    dir.write("empty", Bytes{});
    std::filesystem::create_directory(dir.path() / "directory");
    // Opening a FIFO for reading normally blocks until a writer comes, so a read that did not
    // refuse it would hang here.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0) << std::strerror(errno);

    FileContents file = readWholeFile(dir.data(), "file");
    EXPECT_TRUE(file.readable);
    EXPECT_EQ(file.bytes, bytes);
    // An empty file is readable with no bytes; only the flag tells it from a file that could not
    // be read.
    FileContents empty = readWholeFile(dir.data(), "empty");
    EXPECT_TRUE(empty.readable);
    EXPECT_TRUE(empty.bytes.empty());
    for (const char* name : {"missing", "directory", "fifo"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readWholeFile(dir.data(), name).readable);
    }
}

// The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits. If stat fails the test is marked failed and the zeroed struct gives 0.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(WriteFileAtomically, NewFileUnderTheUmaskAnOldFileKeepsItsPermissions) {
    TempDir dir;
    mode_t old = ::umask(027);
    WriteResult fresh = writeDataFile(dir.data(), "new.dat", bytesOf("abc"));
    ::umask(old);
    ASSERT_TRUE(fresh.ok) << fresh.reason;
    EXPECT_EQ(modeOf(dir.path() / "new.dat"), 0640u);

    dir.write("kept.dat", "old contents");
    ASSERT_EQ(::chmod((dir.path() / "kept.dat").c_str(), 0600), 0);
    ASSERT_TRUE(writeDataFile(dir.data(), "kept.dat", bytesOf("new")).ok);
    EXPECT_EQ(modeOf(dir.path() / "kept.dat"), 0600u);
    EXPECT_EQ(dir.read("kept.dat"), bytesOf("new"));
    // Only the two data files remain, so neither write left its temporary file behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"kept.dat", "new.dat"}));
}

TEST(WriteFileAtomically, TemporaryFileLeftByACrashDoesNotBlockTheNextSave) {
    TempDir dir;
    // Both leftovers look like names a temporary file could take, one of them an unfilled mkstemp
    // pattern. The save must get past them, and the last check expects them still there.
    dir.write(".Jan88apt.dat.XXXXXX", "left by a crash");
    dir.write(".Jan88apt.dat", "left by a crash");
    dir.write("Jan88apt.dat", "old");
    WriteResult result = writeDataFile(dir.data(), "Jan88apt.dat", bytesOf("new"));
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(dir.read("Jan88apt.dat"), bytesOf("new"));
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{".Jan88apt.dat", ".Jan88apt.dat.XXXXXX", "Jan88apt.dat"}));
}

TEST(WriteFileAtomically, MissingDirectoryReportsTheReason) {
    TempDir dir;
    WriteResult result = writeDataFile(DataDirectory{dir.path() / "gone"}, "Jan88apt.dat", bytesOf("x"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "No such file or directory");
}

}  // namespace
}  // namespace varnolik::testing
