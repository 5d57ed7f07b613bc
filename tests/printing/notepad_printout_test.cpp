// The note pad printout: the title, all 60 lines numbered straight through, CR LF line ends,
// a form feed, 4,789 bytes whatever the pad holds.
#include "printing/notepad_printout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_display.h"
#include "console/screen_layer.h"
#include "printing/printer_device.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::bytesOf;
using testing::TempDir;

const std::string BLANK_TEXT(70, ' ');

// The printout cut at its CR LF pairs; what follows the last one is the rest.
std::vector<std::string> linesOf(const std::string& printout, std::string& rest) {
    // Every piece that ends in CR LF becomes a line, even an empty one, so the pair that opens the
    // printout gives an empty lines[0]. What is left over, the form feed here, goes to rest.
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = printout.find("\r\n", start)) != std::string::npos) {
        lines.push_back(printout.substr(start, end - start));
        start = end + 2;
    }
    rest = printout.substr(start);
    return lines;
}

NotePad emptyPad() {
    NotePad pad;
    clearNotePad(pad);
    return pad;
}

TEST(NotePadPrintout, EmptyPadPrintsTheTitleAndSixtyNumberedBlankLines) {
    std::string printout = formatNotePadPrintout(emptyPad());
    // 2 bytes for the opening CR LF, 46 for the title line, 60 lines of 7 + 70 + 2 = 79 bytes and
    // 1 for the form feed: 48 + 4740 + 1 = 4789.
    EXPECT_EQ(printout.size(), 4789u);
    std::string rest;
    std::vector<std::string> lines = linesOf(printout, rest);
    ASSERT_EQ(lines.size(), 62u);
    EXPECT_EQ(rest, "\f");
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(36, ' ') + "Note Pad");
    for (int n = 1; n <= 60; ++n) {
        SCOPED_TRACE("line " + std::to_string(n));
        std::string number = (n < 10 ? "    " : "   ") + std::to_string(n) + ". ";
        EXPECT_EQ(lines[n + 1], number + BLANK_TEXT);
    }
}

TEST(NotePadPrintout, FullPadPrintsEveryByteAsStoredInColumns7To76) {
    NotePad pad = emptyPad();
    for (int n = 1; n <= 60; ++n) {
        pad.lines[n].flag() = SLOT_IN_USE;
        // The pattern moves on by one character with each line and each column, and repeats only
        // after 90. No two of the 60 lines are alike, so a text printed on the wrong line or one
        // column off is noticed.
        for (int i = 1; i <= 70; ++i) pad.lines[n].text(i) = static_cast<std::uint8_t>('!' + (n + i) % 90);
    }
    // Line 16 opens page 2; line 30 holds bytes a printer must get untranslated.
    const std::string raw("\x0A\x0D\x0C\x00\xFF\xCD", 6);
    for (std::size_t i = 0; i < raw.size(); ++i)
        pad.lines[30].text(i + 1) = static_cast<std::uint8_t>(raw[i]);

    std::string printout = formatNotePadPrintout(pad);
    ASSERT_EQ(printout.size(), 4789u);
    EXPECT_EQ(printout.back(), '\f');
    // The opening CR LF, then 36 blanks, "Note Pad" and its own CR LF.
    const std::size_t header = 2 + 46;
    for (int n = 1; n <= 60; ++n) {
        SCOPED_TRACE("line " + std::to_string(n));
        std::string line = printout.substr(header + (n - 1) * 79, 79);
        char number[8];
        std::snprintf(number, sizeof number, "   %2d. ", n);
        EXPECT_EQ(line.substr(0, 7), number);
        std::string text;
        for (int i = 1; i <= 70; ++i) text += static_cast<char>(pad.lines[n].text(i));
        EXPECT_EQ(line.substr(7, 70), text);
        EXPECT_EQ(line.substr(77), "\r\n");
    }
    EXPECT_EQ(printout.substr(header + 29 * 79 + 7, 6), raw);
}

TEST(NotePadPrintout, EachPrintIsAppendedToTheSpool) {
    TempDir dir;
    NotePad pad = emptyPad();
    pad.lines[1].flag() = SLOT_IN_USE;
    pad.lines[1].text(1) = 'A';
    MemoryDisplay display;
    ScreenLayer screen(display);
    EXPECT_EQ(printNotePad(pad, screen, dir.data()), "");
    pad.lines[1].text(1) = 'B';  // unsaved changes are printed too
    EXPECT_EQ(printNotePad(pad, screen, dir.data()), "");

    std::optional<testing::Bytes> spool = dir.read(PRINTER_DEVICE);
    ASSERT_TRUE(spool.has_value());
    // The second print must follow the first, not replace it.
    ASSERT_EQ(spool->size(), 2u * 4789u);
    std::string both(spool->begin(), spool->end());
    EXPECT_EQ(both[48 + 7], 'A');
    EXPECT_EQ(both[4789 + 48 + 7], 'B');
    EXPECT_EQ(both.substr(4789), formatNotePadPrintout(pad));
}

}  // namespace
}  // namespace varnolik
