// The file kit's pieces where they can go wrong: the bounded read at and past its limit, for a
// file and for a stream whose size is not known up front; write-all going on after a short
// write; the directory sync on a file system that cannot sync a directory; and the writer's
// two answers to a file with a second hard link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>

#include "files/data_directory.h"
#include "files/descriptor.h"
#include "files/file_io.h"
#include "files/safe_writer.h"
#include "files/state_directory.h"
#include "temp_dir.h"

namespace varnolik::testing {
namespace {

constexpr std::uint64_t LIMIT = 1000;

TEST(ReadFileBounded, TakesAFileUpToItsLimitAndSaysWhyNot) {
    TempDir dir;
    dir.write("at-limit", std::string(LIMIT, 'a'));
    dir.write("over-limit", std::string(LIMIT + 1, 'b'));
    std::filesystem::create_directory(dir.path() / "directory");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0) << std::strerror(errno);

    FileContents whole = readFileBounded(dir.path() / "at-limit", LIMIT);
    EXPECT_TRUE(whole.readable);
    EXPECT_EQ(whole.bytes.size(), LIMIT);

    struct Case {
        const char* name;
        const char* reason;
    };
    for (const Case& c : {Case{"over-limit", "File too large"}, Case{"directory", "Is a directory"},
                          Case{"fifo", "not a regular file"}}) {
        SCOPED_TRACE(c.name);
        FileContents refused = readFileBounded(dir.path() / c.name, LIMIT);
        EXPECT_FALSE(refused.readable);
        EXPECT_FALSE(refused.missing);
        EXPECT_EQ(refused.reason, c.reason);
        EXPECT_TRUE(refused.bytes.empty());
    }
    FileContents missing = readFileBounded(dir.path() / "missing", LIMIT);
    EXPECT_TRUE(missing.missing);
    EXPECT_FALSE(missing.readable);
}

// A file many of the reader's buffers long is read straight into its place, every byte where it
// belongs, and its limit still holds.
TEST(ReadFileBounded, AFileLongerThanTheBufferComesWhole) {
    TempDir dir;
    std::string text;
    for (std::size_t i = 0; text.size() < 3 * 65536 + 17; ++i) text += std::to_string(i) + '\n';
    dir.write("long", text);
    FileContents whole = readFileBounded(dir.path() / "long", text.size());
    ASSERT_TRUE(whole.readable) << whole.reason;
    EXPECT_EQ(whole.bytes, bytesOf(text));
    EXPECT_EQ(readFileBounded(dir.path() / "long", text.size() - 1).reason, "File too large");
}

// A pipe has no size to check on opening: the limit holds as the bytes come.
TEST(ReadFileBounded, AStreamIsCutOffAtTheLimitAsItIsRead) {
    for (std::uint64_t length : {LIMIT, LIMIT + 1}) {
        SCOPED_TRACE(length);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        OwnedFd readEnd(fds[0]);
        OwnedFd writeEnd(fds[1]);
        std::string bytes(length, 'x');
        ASSERT_EQ(::write(writeEnd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        writeEnd.reset();

        std::string path = "/proc/self/fd/" + std::to_string(readEnd.get());
        EXPECT_EQ(readFileBounded(path, LIMIT).reason, "not a regular file");
        FileContents read = readFileBounded(path, LIMIT, FileKinds::AnyStream);
        EXPECT_EQ(read.readable, length <= LIMIT) << read.reason;
        EXPECT_EQ(read.bytes.size(), length <= LIMIT ? length : 0);
        if (length > LIMIT) {
            EXPECT_EQ(read.reason, "File too large");
        }
    }
}

// Under a file size limit the first write is cut short at the limit and the next one fails:
// the reason is that failure's, not a stale errno.
TEST(WriteAll, GoesOnAfterAShortWriteAndSaysWhyItStopped) {
    TempDir dir;
    std::string path = (dir.path() / "file").string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {
            100, 100
        };
        ::setrlimit(RLIMIT_FSIZE, &small);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::uint8_t> bytes(150, 'w');
        errno = 0;
        bool written = writeAll(fd, bytes);
        ::_exit(!written && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(dir.read("file")->size(), 100u);
}

TEST(WriteAllAt, PutsTheBytesAtTheOffsetAndLeavesThePositionAlone) {
    TempDir dir;
    dir.write("file", "0123456789");
    OwnedFd fd(::open((dir.path() / "file").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(writeAllAt(fd.get(), bytesOf("ab"), 4));
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
    EXPECT_EQ(*dir.read("file"), bytesOf("0123ab6789"));
}

TEST(SyncDirectory, AFileSystemThatCannotSyncADirectoryIsNoFailure) {
    TempDir dir;
    EXPECT_EQ(syncDirectory(dir.path()), 0);
    // procfs answers fsync with EINVAL.
    EXPECT_EQ(syncDirectory("/proc"), 0);
    EXPECT_EQ(syncDirectory(dir.path() / "missing"), ENOENT);
}

TEST(OwnedFd, ClosesWhatItHeldWhenGivenAnother) {
    OwnedFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int held = first.get();
    ASSERT_GE(held, 0);
    first = OwnedFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::fcntl(held, F_GETFD), -1);
    EXPECT_GE(::fcntl(first.get(), F_GETFD), 0);
    int released = first.release();
    EXPECT_FALSE(first);
    EXPECT_GE(::fcntl(released, F_GETFD), 0);
    ::close(released);
}

// A month file stays one file with both its names; a vdir file gets a name of its own, and the
// writer says that the other name kept the old event.
TEST(WriteDataFile, ASecondHardLinkIsKeptOrBrokenAsAsked) {
    for (HardLinks links : {HardLinks::KeepOneFile, HardLinks::Break}) {
        bool keep = links == HardLinks::KeepOneFile;
        SCOPED_TRACE(keep ? "keep" : "break");
        TempDir dir;
        dir.write("event.ics", "old");
        ASSERT_EQ(::chmod((dir.path() / "event.ics").c_str(), 0640), 0);
        ASSERT_EQ(::link((dir.path() / "event.ics").c_str(), (dir.path() / "other.ics").c_str()), 0);

        WriteResult result = writeDataFile(dir.data(), "event.ics", bytesOf("new"), LARGEST_DATA_FILE, links);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.linkBroken, !keep);
        EXPECT_EQ(*dir.read("event.ics"), bytesOf("new"));
        EXPECT_EQ(*dir.read("other.ics"), bytesOf(keep ? "new" : "old"));
        struct stat info {};
        ASSERT_EQ(::stat((dir.path() / "event.ics").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"event.ics", "other.ics"}));
    }
}

// The bytes given in pieces are the file's as one run of bytes: a file that holds them already is
// not written again, whichever way they are cut; one that differs in a byte or its length is.
TEST(WriteDataFile, BytesInPiecesAreWrittenAsOneRun) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string result;
        bool written;
    };
    const Case cases[] = {
        {"the same bytes cut in two", {"abc", "def"}, "abcdef", false},
        {"the same with empty pieces", {"", "abcde", "", "f", ""}, "abcdef", false},
        {"one byte other", {"abc", "deg"}, "abcdeg", true},
        {"shorter", {"abc", "de"}, "abcde", true},
        {"longer", {"abc", "defg"}, "abcdefg", true},
        {"nothing", {"", ""}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("state", "abcdef");
        std::vector<std::span<const std::uint8_t>> pieces;
        for (const std::string& piece : c.pieces)
            pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        WriteResult result = writeDataFile(dir.data(), "state", pieces);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(*dir.read("state"), bytesOf(c.result));
        EXPECT_EQ(dir.names(), std::vector<std::string>{"state"});
    }
    // Written in place behind the journal, for a file with a second name, the pieces go as one.
    TempDir dir;
    dir.write("state", "old");
    ASSERT_EQ(::link((dir.path() / "state").c_str(), (dir.path() / "other").c_str()), 0);
    const std::uint8_t text[] = {'n', 'e', 'w'};
    const std::span<const std::uint8_t> pieces[] = {std::span(text).first(2), std::span(text).subspan(2)};
    ASSERT_TRUE(writeDataFile(dir.data(), "state", pieces).ok);
    EXPECT_EQ(*dir.read("other"), bytesOf("new"));
}

// More than one piece's worth of bytes, through a symbolic link: the file it leads to gets them
// all, keeps its mode, and the link stays a link.
TEST(StreamingWrite, FollowsALinkAndKeepsTheMode) {
    TempDir dir;
    dir.write("calendar.ics", "old");
    ASSERT_EQ(::chmod((dir.path() / "calendar.ics").c_str(), 0600), 0);
    std::filesystem::create_symlink("calendar.ics", dir.path() / "link.ics");

    std::string piece(50000, 'p');
    StreamingWrite write(dir.path() / "link.ics", HardLinks::Break);
    ASSERT_TRUE(write.status().ok) << write.status().reason;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write.write(bytesOf(piece)));
    WriteResult result = write.commit();
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_FALSE(result.linkBroken);

    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.ics"));
    EXPECT_EQ(dir.read("calendar.ics")->size(), 3 * piece.size());
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "calendar.ics").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"calendar.ics", "link.ics"}));
}

TEST(StreamingWrite, OneNotCommittedLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    dir.write("out.ics", "old");
    {
        StreamingWrite write(dir.path() / "out.ics", HardLinks::Break);
        ASSERT_TRUE(write.write(bytesOf(std::string(100000, 'n'))));
    }
    EXPECT_EQ(*dir.read("out.ics"), bytesOf("old"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.ics"});
}

// A directory that takes no new entry while it is set so (not even from root); cleared again when
// the guard goes, so that the directory can be removed.
class ImmutableDirectory {
public:
    explicit ImmutableDirectory(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        set_ = fd_ && flip(true);
    }
    ~ImmutableDirectory() {
        if (set_) flip(false);
    }
    ImmutableDirectory(const ImmutableDirectory&) = delete;
    ImmutableDirectory& operator=(const ImmutableDirectory&) = delete;
    bool set() const { return set_; }

private:
    bool flip(bool on) {
        int flags = 0;
        if (::ioctl(fd_.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        return ::ioctl(fd_.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }
    OwnedFd fd_;
    bool set_ = false;
};

// Where no temporary file can be made beside it, an existing file is written in place behind a
// journal, which is gone afterwards; a new one cannot be made at all.
TEST(StreamingWrite, ADirectoryThatTakesNoNewFileGetsTheFileWrittenInPlace) {
    TempDir dir;
    dir.write("out.ics", "old contents");
    struct stat before {};
    ASSERT_EQ(::stat((dir.path() / "out.ics").c_str(), &before), 0);
    ImmutableDirectory frozen(dir.path());
    if (!frozen.set()) GTEST_SKIP() << "the directory cannot be made immutable here";

    StateDirectory state = stateDirectory(true);
    ASSERT_TRUE(state.usable) << state.reason;
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(state.path))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> stateBefore = entries();

    StreamingWrite write(dir.path() / "out.ics", HardLinks::Break);
    ASSERT_TRUE(write.status().ok) << write.status().reason;
    ASSERT_TRUE(write.write(bytesOf("new")));
    WriteResult result = write.commit();
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(*dir.read("out.ics"), bytesOf("new"));
    struct stat after {};
    ASSERT_EQ(::stat((dir.path() / "out.ics").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.ics"});
    EXPECT_EQ(entries(), stateBefore);

    StreamingWrite fresh(dir.path() / "new.ics", HardLinks::Break);
    EXPECT_FALSE(fresh.status().ok);
    EXPECT_EQ(fresh.status().reason, "Operation not permitted");
}

}  // namespace
}  // namespace varnolik::testing
