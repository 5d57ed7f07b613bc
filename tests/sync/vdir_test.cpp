// The look after a run's own writes: the vdir holds just the files the state names, each the
// file (the inode) the state's signature is of, or the vdir's stamp is not kept.
#include "sync/vdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "sync/vdir_watch.h"
#include "temp_dir.h"

namespace varnolik::sync {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

struct HoldsCase {
    const char* name;
    std::function<void(const fs::path& vdir, const fs::path& beside)> change;
    bool holdsJust;
};

TEST(Vdir, HoldsJustTheFilesTheStateNames) {
    const std::vector<HoldsCase> cases = {
        {"as the state left it", [](const fs::path&, const fs::path&) {}, true},
        {"other names than .ics files",
         [](const fs::path& vdir, const fs::path&) {
             writeFile(vdir / ".own.ics.tmp", "x");
             writeFile(vdir / "notes.txt", "x");
             fs::create_directory(vdir / ".hidden");
         },
         true},
        {"a file put in its place through a symbolic link",
         [](const fs::path& vdir, const fs::path& beside) {
             fs::rename(vdir / "phone.ics", beside / "phone.ics");
             fs::create_symlink(beside / "phone.ics", vdir / "phone.ics");
         },
         true},
        {"a file more", [](const fs::path& vdir, const fs::path&) { writeFile(vdir / "new.ics", "x"); },
         false},
        {"a file less", [](const fs::path& vdir, const fs::path&) { fs::remove(vdir / "rest.ics"); }, false},
        {"a file less, named by two links",
         [](const fs::path& vdir, const fs::path&) { fs::remove(vdir / "series.ics"); }, false},
        {"a file less, named after its UID",
         [](const fs::path& vdir, const fs::path&) { fs::remove(vdir / "own.ics"); }, false},
        {"a file replaced by a new one renamed over it",
         [](const fs::path& vdir, const fs::path&) {
             writeFile(vdir / ".phone.tmp", "y");
             fs::rename(vdir / ".phone.tmp", vdir / "phone.ics");
         },
         false},
        {"a file renamed",
         [](const fs::path& vdir, const fs::path&) { fs::rename(vdir / "rest.ics", vdir / "moved.ics"); },
         false},
        {"two files swapped",
         [](const fs::path& vdir, const fs::path&) {
             fs::rename(vdir / "rest.ics", vdir / ".swap");
             fs::rename(vdir / "phone.ics", vdir / "rest.ics");
             fs::rename(vdir / ".swap", vdir / "phone.ics");
         },
         false},
        {"a second name for a file",
         [](const fs::path& vdir, const fs::path&) {
             fs::create_hard_link(vdir / "phone.ics", vdir / "also.ics");
         },
         false},
        {"a file's name taken by a symbolic link to another",
         [](const fs::path& vdir, const fs::path& beside) {
             writeFile(beside / "other.ics", "z");
             fs::remove(vdir / "phone.ics");
             fs::create_symlink(beside / "other.ics", vdir / "phone.ics");
         },
         false},
    };
    for (const HoldsCase& c : cases) {
        SCOPED_TRACE(c.name);
        varnolik::testing::TempDir root;
        const fs::path vdir = root.path() / "vdir";
        const fs::path beside = root.path() / "beside";
        fs::create_directory(vdir);
        fs::create_directory(beside);
        SyncState state;
        for (const char* name : {"own.ics", "phone.ics", "series.ics", "rest.ics"}) {
            writeFile(vdir / name, name);
            state.files[name] = *vdirFileSignature(vdir / name);
        }
        // A link to the file named after its UID, a series linked twice, a file no link names.
        state.links = {{"own", "", "own.ics", {{1988, 1, 4}, 3}, "Own", false, ""},
                       {"uid-p", "", "phone.ics", {{1988, 1, 5}, 3}, "Phone", true, ""},
                       {"uid-s", "19880106T100000Z", "series.ics", {{1988, 1, 6}, 21}, "Series", true, ""},
                       {"uid-s", "19880113T100000Z", "series.ics", {{1988, 1, 13}, 21}, "Series", true, ""}};
        // A link to a file never seen whole asks nothing of the vdir.
        state.links.push_back({"gone", "", "gone.ics", {{1988, 1, 7}, 3}, "Gone", false, ""});
        const std::string text = formatSyncState(state);
        ASSERT_NE(text.find("link\town\t\t\t"), std::string::npos) << text;
        c.change(vdir, beside);
        EXPECT_EQ(vdirHoldsJust(vdir, text), c.holdsJust);
    }
}

// A signature that does not read is of no file the vdir holds: the answer is no.
TEST(Vdir, AStateNamingAFileByASignatureThatDoesNotReadHoldsNoVdir) {
    varnolik::testing::TempDir root;
    const fs::path vdir = root.path() / "vdir";
    fs::create_directory(vdir);
    writeFile(vdir / "a.ics", "a");
    SyncState state;
    state.files["a.ics"] = *vdirFileSignature(vdir / "a.ics");
    const std::string text = formatSyncState(state);
    ASSERT_TRUE(vdirHoldsJust(vdir, text));
    std::string inode = std::to_string(state.files["a.ics"].inode);
    for (const std::string& bad : {inode + "x", inode + "-", std::string("x")}) {
        std::string edited = text;
        std::size_t at = edited.find(inode + "\t");
        ASSERT_NE(at, std::string::npos) << edited;
        edited.replace(at, inode.size(), bad);
        EXPECT_FALSE(vdirHoldsJust(vdir, edited)) << bad;
    }
}

// The watch gives the event files whose names changed, whoever changed them: a writer's hidden
// temporary file and other names are no file of the vdir.
TEST(VdirWatch, GivesTheEventFilesWhoseNamesChanged) {
    varnolik::testing::TempDir root;
    const fs::path vdir = root.path() / "vdir";
    fs::create_directory(vdir);
    writeFile(vdir / "old.ics", "o");
    writeFile(vdir / "kept.ics", "k");
    VdirWatch watch(vdir);
    ASSERT_TRUE(watch.watching());
    writeFile(vdir / ".new.ics.tmp", "n");
    fs::rename(vdir / ".new.ics.tmp", vdir / "new.ics");
    fs::remove(vdir / "old.ics");
    writeFile(vdir / "notes.txt", "x");
    writeFile(vdir / ".hidden.ics", "x");
    writeFile(vdir / "kept.ics", "rewritten in place");
    EXPECT_EQ(watch.namesChanged(), (std::set<std::string>{"new.ics", "old.ics"}));
    // Asked once: the watch has ended.
    EXPECT_EQ(watch.namesChanged(), std::nullopt);
}

// Events the queue had no room for, or the directory itself moved away: what it holds is not
// known from the watch.
TEST(VdirWatch, KnowsNothingOnceEventsWereLostOrTheDirectoryMoved) {
    varnolik::testing::TempDir root;
    const fs::path vdir = root.path() / "vdir";
    fs::create_directory(vdir);
    {
        VdirWatch watch(vdir);
        ASSERT_TRUE(watch.watching());
        // More than the kernel queues for one watcher (16384 events by default).
        std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
        int most = 16384;
        limit >> most;
        for (int i = 0; i <= most / 2; ++i) {
            writeFile(vdir / ".tmp", "x");
            fs::remove(vdir / ".tmp");
        }
        EXPECT_EQ(watch.namesChanged(), std::nullopt);
    }
    VdirWatch watch(vdir);
    ASSERT_TRUE(watch.watching());
    fs::rename(vdir, root.path() / "moved");
    EXPECT_EQ(watch.namesChanged(), std::nullopt);
}

}  // namespace
}  // namespace varnolik::sync
