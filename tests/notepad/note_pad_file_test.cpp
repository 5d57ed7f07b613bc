// notepad.dat read and written byte for byte: 72-byte records of a little-endian line number and
// the 70 text bytes, cut records filled with 255, stray line numbers dropped, failed saves
// leaving the old file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "notepad/note_pad.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::describeBytes;
using testing::record16;
using testing::TempDir;

// Runs loadNotePad and saveNotePad on files in a temporary directory and compares bytes and lines
// exactly. Two table-driven tests cover the format: one loads a prepared file into a pad full of
// junk and checks the lines through expectLines, the other marks lines in use, saves them,
// compares the file and loads it back. The last two tests cover a file found under a capital name
// and a save refused in a read-only directory. Expected texts are built to the full 70 bytes,
// because textOf returns a line's whole text field, blanks included.
std::string padded(std::string_view text, char fill = ' ') {
    std::string out(text);
    out.resize(NOTE_TEXT_WIDTH, fill);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string textOf(const NoteLine& line) {
    std::string out;
    for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) out += static_cast<char>(line.text(i));
    return out;
}

// Every line 1..60: the ones named in `inUse` hold that text, all others are blank and free.
void expectLines(NotePad& pad, const std::map<int, std::string>& inUse) {
    // Starts at 1 because lines are indexed by their line number, the same number a record
    // carries.
    for (int n = 1; n <= NOTE_LINES; ++n) {
        SCOPED_TRACE("line " + std::to_string(n));
        NoteLine& line = pad.lines[n];
        EXPECT_EQ(line.terminator(), RECORD_TERMINATOR);
        auto it = inUse.find(n);
        if (it == inUse.end()) {
            // A free line has flag 32 and blank text; checking both shows that a load replaced the
            // junk and did not just reset the flag.
            EXPECT_EQ(line.flag(), 32);
            EXPECT_EQ(textOf(line), padded(""));
        } else {
            EXPECT_EQ(line.flag(), SLOT_IN_USE);
            EXPECT_EQ(textOf(line), it->second);
        }
    }
}

// A pad whose every line is in use with junk, so a load must clear what it does not name.
NotePad dirtyPad() {
    NotePad pad;
    for (auto& line : pad.lines) line.bytes.fill('#');
    return pad;
}

TEST(NotePadFile, LoadsEachFileAsItsRecordsSay) {
    struct Case {
        const char* name;
        std::optional<Bytes> file;  // nothing: no notepad.dat at all
        std::map<int, std::string> lines;
    };
    const std::string cut = padded("ten bytes.", '\xFF');
    const Case cases[] = {
        {"no file", std::nullopt, {}},
        {"an empty file", Bytes{}, {}},
        {"lines 20 then 5",
         concat({record16(20, padded("twenty")), record16(5, padded("five"))}),
         {{5, padded("five")}, {20, padded("twenty")}}},
        {"73 bytes: one record and a stray byte",
         concat({record16(1, padded("one")), Bytes{0x02}}),
         {{1, padded("one")}}},
        {"a record cut 10 text bytes in",
         concat({record16(2, padded("two")), record16(9, "ten bytes.")}),
         {{2, padded("two")}, {9, cut}}},
        {"a stray tail naming line 61, cut short, dropped",
         concat({record16(7, padded("seven")), record16(61, "cut")}),
         {{7, padded("seven")}}},
        {"a line named twice keeps the later text",
         concat({record16(4, padded("first")), record16(4, padded("second"))}),
         {{4, padded("second")}}},
        {"every byte value kept as stored",
         record16(60, padded(std::string("\x00\x07\x0A\x0D\xFF", 5))),
         {{60, padded(std::string("\x00\x07\x0A\x0D\xFF", 5))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.file) dir.write(NOTE_PAD_FILE, *c.file);
        NotePad pad = dirtyPad();
        loadNotePad(pad, dir.data());
        expectLines(pad, c.lines);
        EXPECT_FALSE(notePadHasUnsavedChanges(pad)) << "what was loaded is what the pad holds";
    }
}

// A file of other records under the note pad's name is shown as one that cannot be read, and a
// bare F10 (a save without changes) or one with changes never replaces it.
TEST(NotePadFile, AFileOfOtherRecordsIsNotOursAndIsNeverReplaced) {
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"lines 0, 61 and 65535 before line 7",
         concat({record16(0, padded("zero")), record16(61, padded("sixty-one")),
                 record16(0xFFFF, padded("max")), record16(7, padded("seven"))})},
        {"a text file of 1,520 bytes", Bytes(1520, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write(NOTE_PAD_FILE, c.file);
        NotePad pad = dirtyPad();
        loadNotePad(pad, dir.data());
        EXPECT_TRUE(pad.fileUnreadable);
        EXPECT_EQ(pad.readProblem, "Cannot read notepad.dat: not a note pad file");
        EXPECT_FALSE(saveNotePad(pad, dir.data()).written);
        pad.lines[1].flag() = SLOT_IN_USE;
        EXPECT_FALSE(saveNotePad(pad, dir.data()).ok);
        EXPECT_EQ(dir.read(NOTE_PAD_FILE), c.file);
    }
}

TEST(NotePadFile, SavesTheLinesInUseInAscendingOrder) {
    struct Case {
        const char* name;
        std::map<int, std::string> lines;
        Bytes file;
    };
    const Case cases[] = {
        {"nothing in use empties the old file", {}, Bytes{}},
        {"lines 3, 17 and 60: 216 bytes",
         {{60, padded("last")}, {3, padded("third")}, {17, padded("page two")}},
         concat(
             {record16(3, padded("third")), record16(17, padded("page two")), record16(60, padded("last"))})},
        {"a line entered as blanks is a record of 70 blanks", {{1, padded("")}}, record16(1, padded(""))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(NOTE_PAD_FILE, concat({record16(8, padded("from an earlier run"))}));
        NotePad pad;
        loadNotePad(pad, dir.data());  // the old file was read, as at every start
        clearNotePad(pad);
        for (const auto& [n, text] : c.lines) {
            pad.lines[n].flag() = SLOT_IN_USE;
            for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) pad.lines[n].text(i) = text[i - 1];
        }
        WriteResult result = saveNotePad(pad, dir.data());
        EXPECT_TRUE(result.ok) << result.reason;
        EXPECT_FALSE(notePadHasUnsavedChanges(pad));
        std::optional<Bytes> written = dir.read(NOTE_PAD_FILE);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->size(), c.file.size());
        EXPECT_EQ(*written, c.file) << describeBytes(*written);
        EXPECT_EQ(dir.names(), std::vector<std::string>{NOTE_PAD_FILE}) << "no temporary file is left";

        NotePad again = dirtyPad();
        loadNotePad(again, dir.data());
        expectLines(again, c.lines);
    }
}

TEST(NotePadFile, FileInCapitalsIsFoundAndWrittenBackUnderItsName) {
    TempDir dir;
    dir.write("NOTEPAD.DAT", record16(12, padded("written on the old machine")));
    NotePad pad;
    loadNotePad(pad, dir.data());
    expectLines(pad, {{12, padded("written on the old machine")}});

    // Only the flag is set; the text stays as the load left it, which is why record 13 is expected
    // to hold 70 blanks.
    pad.lines[13].flag() = SLOT_IN_USE;
    ASSERT_TRUE(saveNotePad(pad, dir.data()).ok);
    // On a case-sensitive file system a save under the lower-case name would leave two files here.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"NOTEPAD.DAT"});
    EXPECT_EQ(dir.read("NOTEPAD.DAT"),
              concat({record16(12, padded("written on the old machine")), record16(13, padded(""))}));
}

TEST(NotePadFile, FailedSaveLeavesTheOldFileAndSaysWhy) {
    TempDir dir;
    const Bytes old = record16(1, padded("keep me"));
    dir.write(NOTE_PAD_FILE, old);
    // Mode 0555 allows listing and opening but no creating, renaming or deleting of entries in the
    // directory.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);

    // Root may write into a read-only directory, so the save is made by an unprivileged child,
    // which reports back through a pipe.
    int reasonPipe[2];
    ASSERT_EQ(pipe(reasonPipe), 0);
    pid_t child = fork();
    if (child == 0) {
        close(reasonPipe[0]);
        // If the child hangs, SIGALRM kills it, its end of the pipe closes and the parent's read
        // loop can finish.
        alarm(10);
        // The group is dropped first, because after setuid the process would no longer have the
        // right to change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        NotePad pad;
        loadNotePad(pad, dir.data());
        pad.lines[2].flag() = SLOT_IN_USE;
        WriteResult result = saveNotePad(pad, dir.data());
        if (write(reasonPipe[1], result.reason.data(), result.reason.size()) < 0) _exit(3);
        // _exit skips destructors and exit handlers, so the child's copies of the test's objects,
        // the directory among them, are not torn down a second time. Status 0 means the save
        // failed and the changes still count as unsaved.
        _exit(result.ok ? 1 : (notePadHasUnsavedChanges(pad) ? 0 : 4));
    }
    // The parent must close its own write end, or read would never report end of file.
    close(reasonPipe[1]);
    std::string reason;
    char buffer[256];
    ssize_t n;
    while ((n = read(reasonPipe[0], buffer, sizeof buffer)) > 0) reason.append(buffer, n);
    close(reasonPipe[0]);
    int status = 0;
    // Comes after the pipe is drained, so the child cannot be stuck writing while the parent waits
    // for it.
    waitpid(child, &status, 0);
    // Fails when a signal, such as the alarm, ended the child; only a normal exit has a status to
    // look at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: it said it saved; 2: no unprivileged user; 4: changes marked saved";
    // The file is root's and the user may not write it: read-only to them, whatever the directory.
    EXPECT_EQ(reason, "read-only");
    EXPECT_EQ(dir.read(NOTE_PAD_FILE), old);
    EXPECT_EQ(dir.names(), std::vector<std::string>{NOTE_PAD_FILE});
}

}  // namespace
}  // namespace varnolik
