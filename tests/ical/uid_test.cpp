// Slot UIDs and the directory's .varnolik.id.
#include "ical/uid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "temp_dir.h"

namespace varnolik::ical {
namespace {

using testing::TempDir;

// Slots run in half hours from 08:00, so slot s starts (s - 1) * 30 minutes after eight: slot 1
// gives T0800, and slot 22 gives 21 * 30 = 630 minutes, T1830. The five slots cover the first and
// last year, month end and day slot, and each UID must parse back to the slot it came from.
TEST(SlotUid, IsSafeStableAndReadBack) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    std::set<std::string> seen;
    for (SlotRef slot : {SlotRef{{1, 1, 1}, 1}, SlotRef{{1988, 1, 15}, 1}, SlotRef{{1988, 1, 15}, 22},
                         SlotRef{{2026, 12, 31}, 11}, SlotRef{{9999, 12, 31}, 22}}) {
        std::string uid = slotUid(id, slot);
        SCOPED_TRACE(uid);
        EXPECT_TRUE(isSafeUid(uid));
        EXPECT_EQ(parseSlotUid(uid, id), slot);
        // The directory's id is part of the match, so the same UID read with another directory's
        // id is not a slot of ours.
        EXPECT_FALSE(parseSlotUid(uid, "another"));
        seen.insert(uid);
    }
    // Two of the slots share a date and differ in the slot number alone; five distinct UIDs show
    // that the time takes part.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(slotUid(id, SlotRef{{1988, 1, 15}, 1}), "varnolik-" + id + "-19880115T0800");
    EXPECT_EQ(slotUid(id, SlotRef{{1988, 1, 15}, 22}), "varnolik-" + id + "-19880115T1830");
}

// Each UID misses by one thing: a time off the half hour, one before slot 1, one after slot 22
// (T1900 would be slot 23), month 13, a digit too many, or an id that merely begins with ours.
TEST(SlotUid, OthersAreNotTakenForOurs) {
    const std::string id = "abc";
    for (const char* uid :
         {"varnolik-abc-19880115T0815", "varnolik-abc-19880115T0730", "varnolik-abc-19880115T1900",
          "varnolik-abc-19881315T0800", "varnolik-abc-19880115T08000", "varnolik-abcd-19880115T0800",
          "x@example.com", ""}) {
        SCOPED_TRACE(uid);
        EXPECT_FALSE(parseSlotUid(uid, id));
    }
    for (const char* unsafe : {"a@b", "a/b", "a b", "", "ä"}) EXPECT_FALSE(isSafeUid(unsafe)) << unsafe;
    EXPECT_TRUE(isSafeUid("Aa0_.-+"));
}

TEST(DirectoryId, MadeOnceAndKeptPerDirectory) {
    TempDir one;
    TempDir two;
    // Must come before the first directoryId call, which writes the file.
    EXPECT_FALSE(readDirectoryId(one.data()));
    std::string first = directoryId(one.data());
    EXPECT_EQ(first.size(), 32u);
    EXPECT_TRUE(isSafeUid(first));
    EXPECT_EQ(directoryId(one.data()), first);
    EXPECT_EQ(one.read(".varnolik.id"), testing::bytesOf(first + "\n"));
    EXPECT_NE(directoryId(two.data()), first);
    // No temporary file stays behind.
    EXPECT_EQ(one.names(), std::vector<std::string>{".varnolik.id"});
}

// The text has a slash and a blank, which isSafeUid refuses. directoryId must throw and leave the
// bytes as they were, not write a fresh id over them.
TEST(DirectoryId, AFileThatHoldsNoIdIsNeverReplaced) {
    TempDir dir;
    dir.write(".varnolik.id", std::string_view("not/an id\n"));
    EXPECT_THROW(directoryId(dir.data()), std::runtime_error);
    EXPECT_EQ(dir.read(".varnolik.id"), testing::bytesOf("not/an id\n"));
}

TEST(DirectoryId, ProgramsMakingItAtOnceAgree) {
    TempDir dir;
    constexpr int PROGRAMS = 8;
    int pipes[PROGRAMS][2];
    pid_t pids[PROGRAMS];
    // All the children are started before any result is read; reading inside this loop would wait
    // for each one in turn and they would no longer race.
    for (int i = 0; i < PROGRAMS; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        pids[i] = ::fork();
        if (pids[i] == 0) {
            std::string id = directoryId(dir.data());
            ssize_t ignored = ::write(pipes[i][1], id.data(), id.size());
            (void)ignored;
            ::_exit(0);
        }
        ::close(pipes[i][1]);
    }
    std::set<std::string> ids;
    for (int i = 0; i < PROGRAMS; ++i) {
        char buffer[64] = {};
        // The parent has closed its write end, so a child that ends without writing gives 0 here
        // instead of blocking, and ASSERT_GT reports it.
        ssize_t got = ::read(pipes[i][0], buffer, sizeof buffer);
        ::close(pipes[i][0]);
        int status = 0;
        ::waitpid(pids[i], &status, 0);
        ASSERT_GT(got, 0);
        ids.insert(std::string(buffer, static_cast<std::size_t>(got)));
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{".varnolik.id"});
}

}  // namespace
}  // namespace varnolik::ical
