// What the files layer keeps true beyond the bytes: a file far too large is not read, a file that
// already holds the bytes is not written again, an in-place write leaves a journal that the next
// start plays back and needs a state directory to begin, the temporaries of killed saves go at
// start-up and nothing else does, and recovery copies never replace each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "appointment_test_support.h"
#include "appointments/month_file.h"
#include "files/data_directory.h"
#include "files/journal.h"
#include "files/state_directory.h"
#include "notepad/note_pad.h"

namespace varnolik::testing {
namespace {

namespace fs = std::filesystem;

// The state directory of the test's own, for the journals and recovery copies it makes.
class StateHome {
public:
    // The state directory is looked up through the environment, so a test must create this object
    // before it makes a journal or a recovery copy. The 1 replaces a value that is already set.
    StateHome() { ::setenv("XDG_STATE_HOME", home_.path().c_str(), 1); }
    fs::path varnolik() const { return home_.path() / "varnolik"; }
    // With the error code, a state directory that does not exist gives an empty list instead of an
    // exception. An empty result therefore means "nothing left behind" in both cases. The names
    // are sorted because a directory has no fixed order.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(varnolik(), ignored))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    TempDir home_;
};

// ftruncate sets the length without writing data, so even a file of 1 TiB costs next to no disk
// space, and it reads as zeros. The function returns void because the ASSERT macros leave it with
// a plain return.
void sparse(const TempDir& dir, const char* name, off_t size) {
    int fd = ::open((dir.path() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Writes `bytes` over the start of the file, keeping its size.
void fillFrom(const TempDir& dir, const char* name, const Bytes& bytes) {
    int fd = ::open((dir.path() / name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A file replaced by renaming another over it gets a different inode number, so equal numbers
// before and after a save mean that the file was not swapped.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

TEST(LargeFile, FarLargerThanAMonthFileOrNotePadIsNotReadAndNeverWritten) {
    constexpr off_t TERABYTE = off_t(1) << 40;
    const struct {
        const char* what;
        off_t size;
        bool readable;
    } cases[] = {
        {"1 TiB", TERABYTE, false},
        {"one byte past the bound", off_t(LARGEST_DATA_FILE) + 1, false},
        {"at the bound (read: it ends at once, at the marker or in records of its own)",
         off_t(LARGEST_DATA_FILE), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        sparse(dir, "Oct88apt.dat", c.size);
        sparse(dir, "notepad.dat", c.size);
        if (c.readable) {
            // Files of our own at the bound: a month file that ends at its marker, and a note pad of
            // line 1 again and again, the last record cut short.
            fillFrom(dir, "Oct88apt.dat", Bytes{0xFF, 0xFF});
            Bytes lines;
            while (lines.size() < static_cast<std::size_t>(c.size)) {
                Bytes line = record16(1, std::string(70, 'n'));
                lines.insert(lines.end(), line.begin(), line.end());
            }
            lines.resize(static_cast<std::size_t>(c.size));
            fillFrom(dir, "notepad.dat", lines);
        }
        auto started = std::chrono::steady_clock::now();
        static AppointmentBook book;
        CalendarState october = dateState(1, 10, 1988);
        loadMonth(monthOf(october), book, dir.data());
        static NotePad pad;
        loadNotePad(pad, dir.data());
        std::printf("%s: both loads took %lld ms\n", c.what,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()));
        EXPECT_EQ(book.fileUnreadable, !c.readable);
        EXPECT_EQ(pad.fileUnreadable, !c.readable);
        if (c.readable) continue;
        EXPECT_EQ(book.readProblem, "Cannot read Oct88apt.dat: File too large");
        EXPECT_EQ(pad.readProblem, "Cannot read notepad.dat: File too large");

        book.slots[1].flag() = SLOT_IN_USE;
        WriteResult month = saveMonth(monthOf(october), book, dir.data());
        EXPECT_FALSE(month.ok);
        EXPECT_EQ(month.message, book.readProblem);
        pad.lines[1].flag() = SLOT_IN_USE;
        WriteResult notes = saveNotePad(pad, dir.data());
        EXPECT_FALSE(notes.ok);
        EXPECT_EQ(notes.message, "Cannot read notepad.dat: File too large");
        EXPECT_EQ(fs::file_size(dir.path() / "Oct88apt.dat"), static_cast<std::uintmax_t>(c.size));
        EXPECT_EQ(fs::file_size(dir.path() / "notepad.dat"), static_cast<std::uintmax_t>(c.size));
    }
}

TEST(Unchanged, AFileThatHoldsTheBytesAlreadyIsNotWrittenAndAnUndoneEditIsNoChange) {
    TempDir dir;
    Bytes file = record16(5, padded("Dentist"));
    dir.write("Sep88apt.dat", file);
    fs::path path = dir.path() / "Sep88apt.dat";
    ino_t before = inodeOf(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);  // a write would be refused: there must be none

    CalendarState state = dateState(1, 9, 1988);
    AppointmentBook book;
    loadMonth(monthOf(state), book, dir.data());
    EXPECT_FALSE(monthHasUnsavedChanges(book));
    book.slots[7].flag() = SLOT_IN_USE;
    EXPECT_TRUE(monthHasUnsavedChanges(book));
    book.slots[7].blank();
    EXPECT_FALSE(monthHasUnsavedChanges(book)) << "an edit undone leaves nothing to save";

    WriteResult outcome = saveMonth(monthOf(state), book, dir.data());
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(inodeOf(path), before) << "the file was replaced although it held the bytes";
    EXPECT_EQ(dir.read("Sep88apt.dat"), file);

    WriteResult again = writeDataFile(dir.data(), "Sep88apt.dat", file);
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.written);
}

// A file with a second name, in a directory that takes no new file (a full tmpfs of its own, in
// a child with a mount namespace of its own), without a state directory: the journal has nowhere
// to go, so the write is refused and nothing is touched.
TEST(InPlace, RefusedWithTheReasonAndNothingTouchedWithoutAStateDirectory) {
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(10);
        dir.write("Sep88apt.dat", "old");
        fs::create_directory(dir.path() / "elsewhere");
        if (::link((dir.path() / "Sep88apt.dat").c_str(), (dir.path() / "elsewhere" / "second").c_str()) != 0)
            ::_exit(10);
        int fd = ::open((dir.path() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("HOME");
        WriteResult result = writeDataFile(dir.data(), "Sep88apt.dat", bytesOf("new contents"));
        bool refused = !result.ok && result.reason ==
                                         "no journal for writing in place: no state directory (neither "
                                         "XDG_STATE_HOME nor HOME is set)";
        bool untouched = dir.read("Sep88apt.dat") == bytesOf("old") &&
                         fs::hard_link_count(dir.path() / "Sep88apt.dat") == 2u &&
                         dir.names() == std::vector<std::string>{"Sep88apt.dat", "elsewhere", "filler"};
        ::_exit(refused ? (untouched ? 0 : 12) : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: no tmpfs; 11: not refused with the reason; 12: the file was touched";
}

// A write in place cut off at every point a kill can land, and later work over a file whose
// journal was left: the next start puts back only a half-written file, and drops a journal that
// the file's contents make needless. Old and new are over a kilobyte.
TEST(InPlace, AJournalPutsBackOnlyAHalfWrittenFile) {
    const Bytes old(1020, 'o');
    const Bytes longer(1500, 'n');
    const Bytes shorter(600, 's');
    auto join = [](const Bytes& head, std::size_t upTo, const Bytes& rest) {
        Bytes bytes(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(upTo));
        if (rest.size() > upTo)
            bytes.insert(bytes.end(), rest.begin() + static_cast<std::ptrdiff_t>(upTo), rest.end());
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes newBytes;
        Bytes found;
        bool putBack;
        bool keptAside;
    };
    const Case cases[] = {
        {"the journal made, the file not touched yet", longer, old, false, false},
        {"the new contents written whole", longer, longer, false, false},
        {"cut off 700 bytes into the write", longer, join(longer, 700, old), true, false},
        {"cut off past the old end", longer, join(longer, 1200, old), true, false},
        {"written whole but not yet cut to length", shorter, join(shorter, 600, old), true, false},
        {"the new contents, cut to length", shorter, shorter, false, false},
        {"a later save's contents", longer, Bytes(1020, 'x'), false, true},
        {"a later save that changed one byte near the start", longer, join(Bytes(11, 'z'), 11, old), false,
         true},
        {"a later, shorter save", longer, Bytes(100, 'o'), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateHome state;
        TempDir dir;
        dir.write("Sep88apt.dat", old);
        Journal journal =
            beginJournal(dir.data(), "Sep88apt.dat", dir.path() / "Sep88apt.dat", old, c.newBytes);
        ASSERT_TRUE(journal.ok) << journal.reason;
        EXPECT_EQ(journal.path, dir.path() / ".Sep88apt.dat.journal")
            << "beside the file, where any start finds it";
        fillFrom(dir, "Sep88apt.dat", c.found);
        ASSERT_EQ(::truncate((dir.path() / "Sep88apt.dat").c_str(), static_cast<off_t>(c.found.size())), 0);

        JournalReplay replay = replayJournals(dir.data());
        EXPECT_EQ(replay.restored, c.putBack ? 1 : 0);
        EXPECT_EQ(describeBytes(dir.read("Sep88apt.dat").value()), describeBytes(c.putBack ? old : c.found));
        if (c.keptAside) {
            EXPECT_EQ(dir.names(), (std::vector<std::string>{".Sep88apt.dat.journal.kept", "Sep88apt.dat"}));
            ASSERT_EQ(replay.keptAside.size(), 1u);
            EXPECT_EQ(replay.keptAside[0], "Sep88apt.dat changed since its journal, kept: " +
                                               (dir.path() / ".Sep88apt.dat.journal.kept").string());
        } else {
            EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
            EXPECT_EQ(replay.keptAside, std::vector<std::string>{});
        }
    }
}

// The journal is found by whatever path and state directory the next start has: through a bind
// mount of the directory (in a child with a mount namespace of its own) and with another
// XDG_STATE_HOME, the half-written file is put back; a journal of another directory's file of
// the same name is not played.
TEST(InPlace, AJournalIsFoundThroughAnotherPathAndAnotherStateDirectory) {
    TempDir dir, other, mountPoint, firstState, secondState;
    const Bytes old(200, 'o'), next(300, 'n');
    dir.write("Sep88apt.dat", old);
    other.write("Sep88apt.dat", "other's");
    ::setenv("XDG_STATE_HOME", firstState.path().c_str(), 1);
    Journal journal = beginJournal(dir.data(), "Sep88apt.dat", dir.path() / "Sep88apt.dat", old, next);
    ASSERT_TRUE(journal.ok) << journal.reason;
    Bytes half = old;
    std::copy(next.begin(), next.begin() + 50, half.begin());
    dir.write("Sep88apt.dat", half);
    ::setenv("XDG_STATE_HOME", secondState.path().c_str(), 1);

    EXPECT_EQ(replayJournals(other.data()).restored, 0);
    EXPECT_EQ(other.read("Sep88apt.dat"), bytesOf("other's"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir.path().c_str(), mountPoint.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(10);
        ::_exit(replayJournals(DataDirectory{mountPoint.path()}).restored == 1 ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no bind mount; 11: the journal was not played";
    EXPECT_EQ(dir.read("Sep88apt.dat"), old);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Sep88apt.dat"});
}

// One flipped bit anywhere in a journal: it is kept aside and named, the file is left as it is,
// and the month reads as one that cannot be read until that journal is removed.
TEST(InPlace, ADamagedJournalIsKeptAsideAndItsMonthCannotBeRead) {
    const Bytes old = record16(5, padded("Old appointment"));
    const Bytes next = record16(5, padded("New appointment"));
    for (std::size_t flip :
         {std::size_t{3}, std::size_t{20}, std::size_t{30}, std::size_t{60}, std::size_t{100}}) {
        SCOPED_TRACE("bit flipped in byte " + std::to_string(flip));
        StateHome state;
        TempDir dir;
        dir.write("Sep88apt.dat", old);
        Journal journal = beginJournal(dir.data(), "Sep88apt.dat", dir.path() / "Sep88apt.dat", old, next);
        ASSERT_TRUE(journal.ok) << journal.reason;
        Bytes half = old;
        std::copy(next.begin(), next.begin() + 9, half.begin());
        dir.write("Sep88apt.dat", half);
        Bytes damaged = dir.read(".Sep88apt.dat.journal").value();
        ASSERT_LT(flip, damaged.size());
        damaged[flip] ^= 0x10;
        dir.write(".Sep88apt.dat.journal", damaged);

        JournalReplay replay = replayJournals(dir.data());
        fs::path aside = dir.path() / ".Sep88apt.dat.journal.damaged";
        EXPECT_EQ(replay.restored, 0);
        EXPECT_EQ(replay.keptAside,
                  std::vector<std::string>{"Damaged journal of Sep88apt.dat kept: " + aside.string()});
        EXPECT_EQ(dir.read("Sep88apt.dat"), half);
        EXPECT_EQ(damagedJournal(dir.data(), "Sep88apt.dat"), aside);

        AppointmentBook book;
        loadMonth(Month{1988, 9}, book, dir.data());
        EXPECT_TRUE(book.fileUnreadable);
        EXPECT_EQ(book.readProblem,
                  "Cannot read Sep88apt.dat: damaged journal .Sep88apt.dat.journal.damaged");
        static_cast<void>(saveMonth(Month{1988, 9}, book, dir.data()));
        EXPECT_EQ(dir.read("Sep88apt.dat"), half) << "a file behind a damaged journal was written";
        fs::remove(aside);
        loadMonth(Month{1988, 9}, book, dir.data());
        EXPECT_FALSE(book.fileUnreadable);
    }
}

// A journal of before (in the state directory, named after the directory's path, without the
// new contents' checksum) is played back as it always was, once.
TEST(InPlace, AJournalOfBeforeIsPlayedBackOnce) {
    StateHome state;
    TempDir dir;
    dir.write("Sep88apt.dat", "half-wr");
    std::string directory = fs::canonical(dir.path()).string();
    std::uint64_t hash = 14695981039346656037ull;
    auto fnv = [](std::uint64_t h, const Bytes& bytes) {
        for (std::uint8_t byte : bytes) h = (h ^ byte) * 1099511628211ull;
        return h;
    };
    auto number = [](Bytes& out, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    Bytes journal = bytesOf("varnolik journal 1\n");
    for (const std::string& field : {directory, directory + "/Sep88apt.dat", std::string("old month")}) {
        number(journal, field.size());
        journal.insert(journal.end(), field.begin(), field.end());
    }
    number(journal, fnv(hash, journal));
    char prefix[17];
    std::snprintf(prefix, sizeof prefix, "%016llx",
                  static_cast<unsigned long long>(fnv(hash, bytesOf(directory))));
    fs::create_directories(state.varnolik());
    std::ofstream(state.varnolik() / (std::string(prefix) + "-Sep88apt.dat.journal"), std::ios::binary)
        .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));

    EXPECT_EQ(replayJournals(dir.data()).restored, 1);
    EXPECT_EQ(dir.read("Sep88apt.dat"), bytesOf("old month"));
    EXPECT_EQ(state.names(), std::vector<std::string>{});
}

TEST(InPlace, AFinishedWriteLeavesNoJournal) {
    StateHome state;
    TempDir dir, elsewhere;
    dir.write("notepad.dat", "old");
    ASSERT_EQ(::link((dir.path() / "notepad.dat").c_str(), (elsewhere.path() / "second").c_str()), 0);
    WriteResult result = writeDataFile(dir.data(), "notepad.dat", bytesOf("new and longer"));
    ASSERT_TRUE(result.ok) << result.reason;
    // Reading the new bytes through the second name proves that the write went into the existing
    // file and did not replace it.
    EXPECT_EQ(elsewhere.read("second"), bytesOf("new and longer"));
    EXPECT_EQ(state.names(), std::vector<std::string>{});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"notepad.dat"});
}

// A link in a sticky directory anyone may write leads a write on only when it is the user's own
// or the directory owner's: another user's link there to a file of ours is refused, and the file
// it names stays as it was.
TEST(Links, AnotherUsersLinkInASharedStickyDirectoryIsNotFollowed) {
    struct Case {
        const char* what;
        mode_t directoryMode;
        uid_t directoryOwner;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky world-writable directory", 01777, 0, 65534, false},
        {"the user's own link there", 01777, 0, 0, true},
        {"the directory owner's link there", 01777, 65534, 65534, true},
        {"another user's link in a sticky directory only its group may write", 01770, 0, 65534, true},
        {"another user's link in a world-writable directory that is not sticky", 0777, 0, 65534, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir shared, home;
        home.write("authorized_keys", "ssh-ed25519 AAAA key\n");
        ASSERT_EQ(
            ::symlink((home.path() / "authorized_keys").c_str(), (shared.path() / "Oct88apt.dat").c_str()),
            0);
        ASSERT_EQ(::lchown((shared.path() / "Oct88apt.dat").c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(shared.path().c_str(), c.directoryOwner, c.directoryOwner), 0);
        ASSERT_EQ(::chmod(shared.path().c_str(), c.directoryMode), 0);

        WriteResult result = writeDataFile(shared.data(), "Oct88apt.dat", bytesOf("new month"));
        EXPECT_EQ(result.ok, c.followed) << result.reason;
        EXPECT_EQ(home.read("authorized_keys"), bytesOf(c.followed ? "new month" : "ssh-ed25519 AAAA key\n"));
        EXPECT_TRUE(fs::is_symlink(shared.path() / "Oct88apt.dat"));
        if (!c.followed) {
            EXPECT_EQ(result.reason, "Permission denied");
        }
    }
}

// Decides which base names count as the program's data files; removeSaveTemporaries is given it to
// judge the name inside a temporary's name.
bool isOurs(std::string_view name) { return isMonthFileName(name) || sameNameNoCase(name, NOTE_PAD_FILE); }

TEST(StartUpTidying, TheTemporariesOfKilledSavesGoAndNothingElse) {
    TempDir dir;
    // The pattern is a dot, one of our file names in upper or lower case, a dot, and six letters
    // or digits.
    const std::vector<std::string> leftOvers = {".Sep88apt.dat.a1B2c3", ".notepad.dat.ZZZZZZ",
                                                ".JAN2026APT.DAT.000000"};
    // Each of these misses the pattern in one respect, such as three or seven characters at the
    // end, a hyphen, a foreign name, a one-digit year or no leading dot. The link00 and dir000
    // names do fit it and are kept for being a link and a directory.
    const std::vector<std::string> kept = {
        ".Sep88apt.dat",       ".Sep88apt.dat.abc",   ".Sep88apt.dat.abcdefg", ".Sep88apt.dat.ab-def",
        ".other.txt.a1B2c3",   ".Sep8apt.dat.a1B2c3", "Sep88apt.dat.a1B2c3",   ".Sep88apt.dat.a1B2c3.x",
        ".notepad.dat.link00", ".notepad.dat.dir000", ".varnolik.lock",        "Sep88apt.dat"};
    for (const std::string& name : leftOvers) dir.write(name, "cut off");
    for (const std::string& name : kept) {
        if (name == ".notepad.dat.link00") continue;
        if (name == ".notepad.dat.dir000") continue;
        dir.write(name, "keep");
    }
    ASSERT_EQ(::symlink("Sep88apt.dat", (dir.path() / ".notepad.dat.link00").c_str()), 0);
    fs::create_directory(dir.path() / ".notepad.dat.dir000");

    EXPECT_EQ(removeSaveTemporaries(dir.data(), isOurs), 3);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);
}

TEST(Recovery, NamedAfterTheDirectoryAndTheMonthAndNeverReplaced) {
    StateHome state;
    TempDir dir;
    // The whole path becomes one file name: a directory /tmp/x would give %tmp%x%Sep88apt.dat. It
    // is made canonical first, since the temporary directory may be reached through a symbolic
    // link.
    std::string expected = fs::canonical(dir.path()).string();
    for (char& c : expected) c = c == '/' ? '%' : c;
    expected += "%Sep88apt.dat";
    EXPECT_EQ(recoveryFileName(dir.data(), "Sep88apt.dat"), expected);

    RecoveryFile first = writeRecoveryFile(dir.data(), "Sep88apt.dat", bytesOf("first"));
    RecoveryFile second = writeRecoveryFile(dir.data(), "Sep88apt.dat", bytesOf("second"));
    ASSERT_TRUE(first.ok && second.ok) << first.reason << second.reason;
    EXPECT_EQ(first.path, state.varnolik() / expected);
    EXPECT_EQ(second.path, state.varnolik() / (expected + ".2"));
    // Read after the second copy was made, so it shows that the first one was left as it was.
    std::ifstream in(first.path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first");
    struct stat info {};
    ASSERT_EQ(::stat(state.varnolik().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the state directory is the user's alone";
}

// Directories whose paths differ only in where a "/" or a "%" stands: every one's recovery copy
// has a name of its own.
TEST(Recovery, NoTwoDirectoriesShareARecoveryName) {
    TempDir root;
    const std::vector<std::string> directories = {"a/b",    "a%b",  "a%/b", "a/%b", "a%%b",
                                                  "a//b/c", "a/=b", "a%=b", "a=/b", "a==b"};
    std::set<std::string> names;
    for (const std::string& directory : directories) {
        fs::create_directories(root.path() / directory);
        std::string name = recoveryFileName(DataDirectory{root.path() / directory}, "Sep88apt.dat");
        EXPECT_TRUE(names.insert(name).second) << directory << " shares " << name;
    }
}

// A state directory on a full disk (a tmpfs of 64 KiB, filled): the recovery copy goes to
// $TMPDIR instead, a new file of mode 0600, and an existing file there is never replaced. Run in
// a child with a mount namespace of its own, so that the tmpfs is the child's alone.
TEST(Recovery, AStateDirectoryOnAFullDiskSendsTheCopyToTheTemporaryDirectory) {
    TempDir full, tmp, dir;
    tmp.write("varnolik-" + recoveryFileName(dir.data(), "Sep88apt.dat"), "someone else's");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", full.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(10);
        fs::create_directories(full.path() / "varnolik");
        int fd = ::open((full.path() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        ::setenv("XDG_STATE_HOME", full.path().c_str(), 1);
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        RecoveryFile copy = writeRecoveryFile(dir.data(), "Sep88apt.dat", Bytes(23188, 'm'));
        fs::path expected = tmp.path() / ("varnolik-" + recoveryFileName(dir.data(), "Sep88apt.dat") + ".2");
        ::_exit(copy.ok && copy.path == expected ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10: no tmpfs; 11: the copy did not go to TMPDIR";
    std::string name = "varnolik-" + recoveryFileName(dir.data(), "Sep88apt.dat");
    EXPECT_EQ(tmp.read(name), bytesOf("someone else's"));
    EXPECT_EQ(tmp.read(name + ".2"), Bytes(23188, 'm'));
    struct stat info {};
    ASSERT_EQ(::stat((tmp.path() / (name + ".2")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace varnolik::testing
