// A notepad.dat that is there but cannot be read shows as an empty note pad; the save at the
// end of the run never writes over it: without notes it is no failure, with notes the save fails
// and the notes stay in memory for the way out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "notepad/note_pad.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::Bytes;
using testing::TempDir;

const Bytes OLD_NOTES = testing::record16(7, std::string(70, 'x'));

// Loads and saves the note pad in a child process that is not root (root reads every file), and
// gives back whether the save reported success.
bool loadAndSaveAsNobody(const TempDir& dir, bool typeANote) {
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        static NotePad pad;
        loadNotePad(pad, dir.data());
        if (typeANote) {
            pad.lines[1].flag() = SLOT_IN_USE;
        }
        _exit(saveNotePad(pad, dir.data()).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the child failed: " << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UnreadableNotePad, AFileWithoutReadPermissionIsNeverWrittenOver) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    dir.write(NOTE_PAD_FILE, OLD_NOTES);
    ASSERT_EQ(chmod((dir.path() / NOTE_PAD_FILE).c_str(), 0200), 0);

    EXPECT_TRUE(loadAndSaveAsNobody(dir, false));
    EXPECT_EQ(dir.read(NOTE_PAD_FILE), OLD_NOTES) << "a run without notes wrote an empty pad over the file";

    // Notes typed over a file that could not be read would replace what it holds unseen.
    EXPECT_FALSE(loadAndSaveAsNobody(dir, true));
    EXPECT_EQ(dir.read(NOTE_PAD_FILE), OLD_NOTES) << "the typed notes replaced a file that could not be read";
}

TEST(UnreadableNotePad, ANamedPipeInItsPlaceStaysWhereItIs) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path() / NOTE_PAD_FILE).c_str(), 0644), 0);
    static NotePad pad;
    loadNotePad(pad, dir.data());
    EXPECT_TRUE(pad.fileUnreadable);
    EXPECT_TRUE(saveNotePad(pad, dir.data()).ok);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / NOTE_PAD_FILE));
    EXPECT_EQ(dir.names(), std::vector<std::string>{NOTE_PAD_FILE});
}

}  // namespace
}  // namespace varnolik
