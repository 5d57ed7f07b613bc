// The calendar's saves when another program wrote the same file between two keys: the month
// merged slot by slot and the note pad line by line, what came in shown, and a conflict said on
// the message row with the bell while a clean take says nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "console/message_line.h"
#include "desk_harness.h"
#include "files/state_directory.h"
#include "notepad/note_pad.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

namespace fs = std::filesystem;

using testing::Bytes;
using testing::DeskHarness;
using testing::rowText;
using testing::TempDir;

// Records by number: a month's slots or a note pad's lines, texts without their blanks.
using Records = std::map<int, std::string>;

constexpr int MONTH_WIDTH = 32;
constexpr int NOTE_WIDTH = 70;
// Slot numbers of the 28th: 8:00 is half-hour 1.
constexpr int DAY_28 = 27 * 22;

Bytes fileOf(const Records& records, int width) {
    Bytes bytes;
    for (const auto& [number, text] : records) {
        Bytes record = testing::record16(static_cast<std::uint16_t>(number), text);
        record.resize(2 + static_cast<std::size_t>(width), ' ');
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

Records recordsOf(const Bytes& bytes, int width) {
    Records records;
    const std::size_t size = 2 + static_cast<std::size_t>(width);
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        text.erase(text.find_last_not_of(' ') + 1);
        records[bytes[at] | bytes[at + 1] << 8] = text;
    }
    return records;
}

std::optional<Bytes> readPath(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The 28th with every half-hour in use but `free`.
Records dayFullBut(int free) {
    Records day;
    for (int h = 1; h <= 22; ++h) {
        if (h != free) day[DAY_28 + h] = "Slot " + std::to_string(h);
    }
    return day;
}

Records with(Records records, int number, const std::string& text) {
    records[number] = text;
    return records;
}

// The characters of `width` cells of a row from `column`, without the blanks after them (the
// texts here are plain ASCII).
std::string cellsText(const ScreenModel& view, int row, int column, int width) {
    std::string text;
    for (int at = column; at < column + width; ++at) text += static_cast<char>(view.cells[row][at].character);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What the day panel shows in a half-hour's slot.
std::string panelSlot(const ScreenModel& view, int halfHour) {
    return halfHour <= 11 ? cellsText(view, 10 + halfHour, 7, MONTH_WIDTH)
                          : cellsText(view, halfHour - 1, 46, MONTH_WIDTH);
}

// The message row as it shows `message`, "COPY" in it standing for the recovery file's path; a
// row without a message is blank.
std::string shownMessage(std::string message, const fs::path& copy) {
    if (message.empty()) return "";
    if (std::size_t at = message.find("COPY"); at != std::string::npos) message.replace(at, 4, copy.string());
    std::string row = " ";
    row += fitMessage(message);
    return row;
}

// A state directory of the test's own, for the recovery files.
struct StateHome {
    TempDir dir;
    StateHome() { ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1); }
    fs::path copyOf(const TempDir& data, const char* name) const {
        return dir.path() / "varnolik" / recoveryFileName(data.data(), name);
    }
};

// The keys that put `text` in the 28th's half-hour (the bar starts on 8:00), over what was there.
void typeAt(MemoryDisplay& keys, int halfHour, const std::string& text) {
    for (int h = 1; h < halfHour; ++h) keys.pushKey(KEY_SPACE);
    keys.pushKeys({KEY_DEL, KEY_INS});
    keys.typeText(text);
    keys.pushKey(KEY_ENTER);
}

TEST(LiveMerge, TheMonthSavedAtIdleTakesWhatAnotherProgramWroteMeanwhile) {
    const Records dentist{{DAY_28 + 5, "Dentist"}};
    struct Case {
        const char* name;
        Records base, theirs;
        int halfHour;  // ours: this half-hour of the 28th typed over
        const char* text;
        Records merged;
        const char* message;  // row 22; "COPY" stands for the recovery file
        Records copy;         // what the recovery file holds, when there is one
    };
    const Case cases[] = {
        {"a slot only they added comes in",
         dentist,
         with(dentist, DAY_28 + 9, "Lunch"),
         3,
         "Tea",
         {{DAY_28 + 3, "Tea"}, {DAY_28 + 5, "Dentist"}, {DAY_28 + 9, "Lunch"}},
         "",
         {}},
        {"a slot only they removed goes",
         with(dentist, DAY_28 + 9, "Lunch"),
         dentist,
         3,
         "Tea",
         {{DAY_28 + 3, "Tea"}, {DAY_28 + 5, "Dentist"}},
         "",
         {}},
        {"a slot only they changed, on another day",
         with(dentist, 22 + 1, "Early"),
         with(dentist, 22 + 1, "Early, moved"),
         3,
         "Tea",
         {{22 + 1, "Early, moved"}, {DAY_28 + 3, "Tea"}, {DAY_28 + 5, "Dentist"}},
         "",
         {}},
        {"the same change on both sides is there once", {}, dentist, 5, "Dentist", dentist, "", {}},
        {"they removed what we changed: ours stays",
         dentist,
         {},
         5,
         "Dentist at 9",
         {{DAY_28 + 5, "Dentist at 9"}},
         "",
         {}},
        {"both changed a slot: ours stays, theirs to the first free slot of the day",
         with(dayFullBut(18), DAY_28 + 5, "Dentist, Dr Lee"),
         with(dayFullBut(18), DAY_28 + 5, "Dentist"),
         5,
         "Dentist at 9",
         with(with(dayFullBut(18), DAY_28 + 5, "Dentist at 9"), DAY_28 + 18, "Conflict: Dentist"),
         "Conflict kept: 10:00 Dentist moved to 4:30",
         {}},
        {"both changed a slot of a full day: theirs to a recovery file",
         with(dayFullBut(0), DAY_28 + 5, "Dentist, Dr Lee"),
         with(dayFullBut(0), DAY_28 + 5, "Dentist"),
         5,
         "Dentist at 9",
         with(dayFullBut(0), DAY_28 + 5, "Dentist at 9"),
         "Conflict kept: 10:00 Dentist moved to COPY",
         {{DAY_28 + 5, "Dentist"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateHome state;
        DeskHarness harness(28, 9, 1988);
        TempDir& dir = harness.dir();
        MemoryDisplay& keys = harness.display();
        if (!c.base.empty()) dir.write("Sep88apt.dat", fileOf(c.base, MONTH_WIDTH));
        const fs::path copy = state.copyOf(dir, "Sep88apt.dat");
        keys.pushKey(KEY_ENTER);
        keys.pushCheck([&](const ScreenModel&) { dir.write("Sep88apt.dat", fileOf(c.theirs, MONTH_WIDTH)); });
        typeAt(keys, c.halfHour, c.text);
        keys.pushPause();
        int bells = 0;
        keys.pushCheck([&](const ScreenModel& view) {
            EXPECT_EQ(recordsOf(dir.read("Sep88apt.dat").value_or(Bytes{}), MONTH_WIDTH), c.merged);
            for (int h = 1; h <= 22; ++h) {
                auto found = c.merged.find(DAY_28 + h);
                EXPECT_EQ(panelSlot(view, h), found == c.merged.end() ? "" : found->second)
                    << "the panel at " << h;
            }
            EXPECT_EQ(rowText(view, 22), shownMessage(c.message, copy));
            EXPECT_EQ(keys.bells(), *c.message == 0 ? 0 : 1);
            bells = keys.bells();
        });
        // The next key takes the message away; nothing more is written or said.
        keys.pushKey(KEY_SPACE);
        keys.pushPause();
        keys.pushCheck([&](const ScreenModel& view) {
            EXPECT_EQ(rowText(view, 22), "");
            EXPECT_EQ(keys.bells(), bells);
        });
        keys.pushKey(KEY_F10);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(recordsOf(dir.read("Sep88apt.dat").value_or(Bytes{}), MONTH_WIDTH), c.merged)
            << "after F10";
        if (c.copy.empty()) {
            EXPECT_FALSE(fs::exists(copy));
        } else {
            EXPECT_EQ(recordsOf(readPath(copy).value_or(Bytes{}), MONTH_WIDTH), c.copy);
        }
    }
}

// A month file removed meanwhile took none of its appointments with it: a change of the calendar's
// own writes the whole month again.
TEST(LiveMerge, AFileRemovedMeanwhileIsWrittenWholeAgain) {
    DeskHarness harness(28, 9, 1988);
    TempDir& dir = harness.dir();
    MemoryDisplay& keys = harness.display();
    const Records before{{DAY_28 + 5, "Dentist"}, {22 + 1, "Early"}};
    dir.write("Sep88apt.dat", fileOf(before, MONTH_WIDTH));
    keys.pushKey(KEY_ENTER);
    keys.pushCheck([&](const ScreenModel&) { fs::remove(dir.path() / "Sep88apt.dat"); });
    typeAt(keys, 3, "Tea");
    keys.pushPause();
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_EQ(recordsOf(dir.read("Sep88apt.dat").value_or(Bytes{}), MONTH_WIDTH),
                  with(before, DAY_28 + 3, "Tea"));
        EXPECT_EQ(panelSlot(view, 5), "Dentist");
        EXPECT_EQ(rowText(view, 22), "");
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
}

// Keys typed ahead end the line and leave the month in one burst: the save on the way out
// merges, and the conflict is said over the new month.
TEST(LiveMerge, LeavingTheMonthMergesAndSaysSoOverTheNext) {
    DeskHarness harness(28, 9, 1988);
    TempDir& dir = harness.dir();
    MemoryDisplay& keys = harness.display();
    dir.write("Sep88apt.dat", fileOf({{DAY_28 + 1, "Dentist"}}, MONTH_WIDTH));
    keys.pushKeys({KEY_ENTER, KEY_DEL, KEY_INS});
    keys.typeText("Dentist");
    keys.pushCheck([&](const ScreenModel&) {
        dir.write("Sep88apt.dat",
                  fileOf({{DAY_28 + 1, "Dentist, Dr Lee"}, {DAY_28 + 9, "Lunch"}}, MONTH_WIDTH));
    });
    keys.typeText(" at 9");
    keys.pushKeys({KEY_ENTER, KEY_F2});
    keys.pushCheck([&](const ScreenModel& view) {
        EXPECT_TRUE(rowText(view, 1).ends_with("Friday October 28,1988")) << rowText(view, 1);
        EXPECT_EQ(rowText(view, 22), " Conflict kept: 8:00 Dentist, Dr Lee moved to 8:30");
        EXPECT_EQ(keys.bells(), 1);
    });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    const Records merged{
        {DAY_28 + 1, "Dentist at 9"}, {DAY_28 + 2, "Conflict: Dentist, Dr Lee"}, {DAY_28 + 9, "Lunch"}};
    EXPECT_EQ(recordsOf(dir.read("Sep88apt.dat").value_or(Bytes{}), MONTH_WIDTH), merged);
}

TEST(LiveMerge, TheNotePadSavedAtIdleTakesWhatAnotherProgramWroteMeanwhile) {
    const Records ribbon{{1, "Ribbon"}};
    Records fullPad;
    for (int n = 1; n <= 60; ++n) fullPad[n] = "Note " + std::to_string(n);
    struct Case {
        const char* name;
        Records base, theirs;
        int line;  // ours: this line of page 1 typed over
        const char* text;
        Records merged;
        const char* message;  // row 20; "COPY" stands for the recovery file
        Records copy;
    };
    const Case cases[] = {
        {"a line only they added comes in",
         ribbon,
         with(ribbon, 20, "Paper"),
         3,
         "Toner",
         {{1, "Ribbon"}, {3, "Toner"}, {20, "Paper"}},
         "",
         {}},
        {"a line only they removed goes",
         with(ribbon, 2, "Paper"),
         ribbon,
         3,
         "Toner",
         {{1, "Ribbon"}, {3, "Toner"}},
         "",
         {}},
        {"both changed a line: ours stays, theirs to the first free line",
         ribbon,
         {{1, "Ribbon, black"}},
         1,
         "Ribbon, red",
         {{1, "Ribbon, red"}, {2, "Conflict: Ribbon, black"}},
         "Conflict kept: page 1 line 1 Ribbon, black moved to page 1 line 2",
         {}},
        {"both changed a line of a full pad: theirs to a recovery file",
         fullPad,
         with(fullPad, 4, "Note four"),
         4,
         "Note 4, done",
         with(fullPad, 4, "Note 4, done"),
         "Conflict kept: page 1 line 4 Note four moved to COPY",
         {{4, "Note four"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateHome state;
        DeskHarness harness(28, 9, 1988);
        TempDir& dir = harness.dir();
        MemoryDisplay& keys = harness.display();
        dir.write(NOTE_PAD_FILE, fileOf(c.base, NOTE_WIDTH));
        const fs::path copy = state.copyOf(dir, NOTE_PAD_FILE);
        keys.pushKeys({KEY_ENTER, KEY_F5});
        keys.pushCheck([&](const ScreenModel&) { dir.write(NOTE_PAD_FILE, fileOf(c.theirs, NOTE_WIDTH)); });
        for (int n = 1; n < c.line; ++n) keys.pushKey(KEY_SPACE);
        keys.pushKeys({KEY_DEL, KEY_INS});
        keys.typeText(c.text);
        keys.pushKey(KEY_ENTER);
        keys.pushPause();
        keys.pushCheck([&](const ScreenModel& view) {
            EXPECT_EQ(recordsOf(dir.read(NOTE_PAD_FILE).value_or(Bytes{}), NOTE_WIDTH), c.merged);
            // Page 1 shows the merged pad, the bar still on our line.
            for (int n = 1; n <= 15; ++n) {
                auto found = c.merged.find(n);
                EXPECT_EQ(cellsText(view, n + 2, 5, NOTE_WIDTH), found == c.merged.end() ? "" : found->second)
                    << "line " << n;
            }
            std::string bar(5, '.');
            bar.append(NOTE_WIDTH, 'R');
            EXPECT_EQ(testing::attrRow(view, c.line + 2), bar);
            EXPECT_EQ(rowText(view, 20), shownMessage(c.message, copy));
            EXPECT_EQ(keys.bells(), *c.message == 0 ? 0 : 1);
        });
        keys.pushKeys({KEY_ESC, KEY_F10});
        EXPECT_EQ(harness.run(), 0);
        if (c.copy.empty()) {
            EXPECT_FALSE(fs::exists(copy));
        } else {
            EXPECT_EQ(recordsOf(readPath(copy).value_or(Bytes{}), NOTE_WIDTH), c.copy);
        }
    }
}

}  // namespace
}  // namespace varnolik
