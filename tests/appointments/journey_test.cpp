// Appointments through the whole program's key loop: typed on two days, carried through month
// changes and a restart; and saves refused by a directory the user cannot write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "appointment_test_support.h"
#include "desk_harness.h"
#include "screen_text.h"

namespace varnolik::testing {
namespace {

// The map hands out its slots in ascending order, so the records come out sorted by slot number
// whatever order the caller lists them in. An empty map gives an empty file.
Bytes monthFile(const std::map<int, std::string>& slots) {
    Bytes bytes;
    for (const auto& [slot, text] : slots) {
        Bytes record = record16(static_cast<std::uint16_t>(slot), padded(text));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// A panel row whose right-hand slot is empty.
std::string panelRow(const char* label, const std::string& text, const char* rightLabel) {
    // The label starts in column 1, the text in column 7, padded to 32 cells, and the right-hand
    // label in column 40. Labels must be five characters wide, hence " 8:00".
    return std::string(" ") + label + " " + padded(text) + " " + rightLabel;
}

// A day has 22 slots and numbers start at 1, so a slot is (day - 1) * 22 + half-hour: 594 + 1 =
// 595 here and 616 + 2 = 618 below.
constexpr int DENTIST = 27 * 22 + 1;  // the 28th at 8:00
constexpr int LUNCH = 28 * 22 + 2;    // the 29th at 8:30

TEST(AppointmentJourney, TwoDaysTypedSurviveMonthChangesAndARestart) {
    const Bytes september = monthFile({{DENTIST, "Dentist"}, {LUNCH, "Lunch with Ann"}});
    // The 29th's panel: 8:00 free, the lunch at 8:30.
    const auto showsThe29th = [](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{11, panelRow(" 8:00", "", " 1:30")},
                                   {12, panelRow(" 8:30", "Lunch with Ann", " 2:00")}}));
    };
    DeskHarness harness(28, 9, 1988);
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_INS});
    keys.typeText("Dentist");
    // Moving off a day with an appointment redraws the panel and puts the bar on 8:00, so a single
    // Space reaches 8:30.
    keys.pushKeys({KEY_ENTER, KEY_RIGHT, KEY_SPACE, KEY_INS});
    keys.typeText("Lunch with Ann");
    keys.pushKeys({KEY_ENTER, KEY_F2});
    // A check runs when the key loop gets to it in the queue, here after F2 and before F1. It
    // proves that the change of month has already saved September, not just the exit.
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(harness.dir().read("Sep88apt.dat"), september);
        EXPECT_TRUE(rowsAre(view, {{12, panelRow(" 8:30", "", " 2:00")}}));
    });
    keys.pushKey(KEY_F1);
    keys.pushCheck(showsThe29th);
    keys.pushKey(KEY_F10);
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), september);
    EXPECT_EQ(harness.dir().read("Oct88apt.dat"), Bytes{}) << "October was shown and had nothing";

    // The second run uses the same directory but starts on the 28th again, so what it shows must
    // come from the file.
    keys.pushKey(KEY_ENTER);
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(
            view, {{11, panelRow(" 8:00", "Dentist", " 1:30")}, {12, panelRow(" 8:30", "", " 2:00")}}));
    });
    keys.pushKey(KEY_RIGHT);
    keys.pushCheck(showsThe29th);
    keys.pushKey(KEY_F10);
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), september);
}

// Runs in a child process (a death test) whose effective user is nobody, so the directory is
// really unwritable even though the tests run as root; it turns back into root to end the run.
// The child reports its own failed expectations on standard error and exits 1 when there were any.
void asNobody(const std::function<void()>& body) {
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    // Failures recorded before the body ran are not the child's, so the count starts behind them.
    const int before = result.total_part_count();
    // The group goes first: once the effective user is no longer root, the process may not take on
    // another group.
    if (::setegid(65534) != 0 || ::seteuid(65534) != 0) {
        std::fprintf(stderr, "cannot become nobody: %s\n", std::strerror(errno));
        std::_Exit(2);
    }
    body();
    bool failed = false;
    for (int i = before; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (!part.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                     part.message());
    }
    // _Exit ends the child without flushing streams or running exit handlers, so the messages have
    // to be pushed out here and the parent's clean-up is not run twice.
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

// This works because just the effective ids were given up; the real user is still root. The order
// is the reverse of the way down: user first, then group.
void becomeRoot() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) ADD_FAILURE() << "cannot become root again";
}

// The file is root's and mode 0644 in root's directory: not the user's to write.
const char* const REFUSED = " Cannot save Sep88apt.dat: read-only; F10 again quits";

void refusedWithUnsavedChanges(DeskHarness& harness) {
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_INS});
    keys.typeText("Dentist");
    keys.pushKeys({KEY_ENTER, KEY_F2});
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 1);
        EXPECT_TRUE(rowsAre(view, {{22, REFUSED}}));
        EXPECT_NE(rowText(view, 1).find("September 28,1988"), std::string::npos) << rowText(view, 1);
        EXPECT_TRUE(rowsAre(view, {{11, panelRow(" 8:00", "Dentist", " 1:30")}}));
    });
    keys.pushKey(KEY_SPACE);
    keys.pushCheck([](const ScreenModel& view) { EXPECT_TRUE(rowsAre(view, {{22, ""}})); });
    // The first F10 tries to save, is refused like F2 and keeps the program running. The check
    // then turns the process back into root, so the second F10 can write the file before it quits.
    keys.pushKey(KEY_F10);
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 2) << "F10 did not end the program";
        EXPECT_TRUE(rowsAre(view, {{22, REFUSED}}));
        becomeRoot();
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    // Both appointments are there: the typed one survived two refusals in memory, and the one at
    // 9:00 (595 + 2 = 597) came from the file.
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), monthFile({{DENTIST, "Dentist"}, {DENTIST + 2, "Lunch"}}));
    for (const std::string& name : harness.dir().names()) {
        EXPECT_NE(name[0], '.') << "a temporary file was left: " << name;
    }
}

// With nothing to save, the unwritable directory does not matter: no bell, no message, the month
// changes and one F10 ends the run. The body stays nobody to the end.
void refusedWithoutChanges(DeskHarness& harness) {
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_F2});
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(keys.bells(), 0);
        EXPECT_NE(rowText(view, 1).find("October 28,1988"), std::string::npos) << rowText(view, 1);
        EXPECT_TRUE(rowsAre(view, {{22, ""}}));
    });
    keys.pushKey(KEY_F1);
    keys.pushCheck([](const ScreenModel& view) {
        EXPECT_TRUE(rowsAre(view, {{13, panelRow(" 9:00", "Lunch", " 2:30")}}));
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.dir().read("Sep88apt.dat"), monthFile({{DENTIST + 2, "Lunch"}}));
    EXPECT_EQ(harness.dir().names(), std::vector<std::string>{"Sep88apt.dat"});
}

TEST(AppointmentJourneyDeathTest, SaveRefusedByTheDirectory) {
    // In the fast style the child is forked at the EXPECT_EXIT and goes on from there, with the
    // harness and the file that root prepared.
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        const char* what;
        void (*script)(DeskHarness&);
    } cases[] = {
        {"with unsaved changes: the month stays, the bell, the reason on row 22", refusedWithUnsavedChanges},
        {"without changes: F2 goes on", refusedWithoutChanges},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeskHarness harness(28, 9, 1988);
        harness.dir().write("Sep88apt.dat", monthFile({{DENTIST + 2, "Lunch"}}));
        ::chmod(harness.dir().path().c_str(), 0755);
        // Exit code 0 means that the body had no failed expectation; 1 or 2 fails the case. The
        // empty pattern accepts whatever the child printed.
        EXPECT_EXIT(asNobody([&] { c.script(harness); }), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace varnolik::testing
