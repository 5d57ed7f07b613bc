// A printer that fails, seen from the screen printed from: the reason on row 22 of the calendar
// view or row 20 of the note pad, with the bell, gone at the next key; a printout cut short
// says how far it got. And the screen is painted before the printer is waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "console/memory_display.h"
#include "desk_harness.h"
#include "printing/appointment_printout.h"
#include "printing/notepad_printout.h"
#include "printing/printer_device.h"
#include "screen_text.h"
#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::DeskHarness;
using testing::rowText;
using testing::TempDir;
namespace fs = std::filesystem;

fs::path printerPath(const TempDir& dir) { return dir.path() / PRINTER_DEVICE; }

// LPT1 a named pipe of one page whose reader reads nothing. With `filled` the page is taken
// up already, so the printer cannot take a byte; otherwise it takes 4,096 bytes and then no
// more. The reader then either reads everything after `after`, or goes away `after` the pipe
// is full.
class SlowReader {
public:
    enum class Then { GoAway, ReadAll };

    SlowReader(const TempDir& dir, bool filled, std::chrono::milliseconds after, Then then) {
        EXPECT_EQ(mkfifo(printerPath(dir).c_str(), 0644), 0);
        readEnd_ = open(printerPath(dir).c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(readEnd_, 0);
        EXPECT_GE(fcntl(readEnd_, F_SETPIPE_SZ, 4096), 0);
        if (filled) {
            int writer = open(printerPath(dir).c_str(), O_WRONLY | O_NONBLOCK);
            char page[512];
            std::fill(std::begin(page), std::end(page), 'f');
            ssize_t n;
            while ((n = write(writer, page, sizeof page)) > 0) filler_ += static_cast<std::size_t>(n);
            close(writer);
        }
        thread_ = std::thread([this, after, then] {
            if (then == Then::GoAway) {
                // Not before the printer has filled the pipe, however slow the machine.
                auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                int queued = 0;
                while ((ioctl(readEnd_, FIONREAD, &queued) != 0 || queued < 4096) &&
                       std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            std::this_thread::sleep_for(after);
            if (then == Then::ReadAll) {
                fcntl(readEnd_, F_SETFL, 0);
                char buffer[4096];
                ssize_t n;
                while ((n = read(readEnd_, buffer, sizeof buffer)) > 0) received_.append(buffer, n);
            }
            close(readEnd_);
        });
    }
    ~SlowReader() {
        if (thread_.joinable()) thread_.join();
    }
    // What the calendar wrote, once the reader is done.
    std::string printout() {
        thread_.join();
        return received_.substr(std::min(filler_, received_.size()));
    }

private:
    int readEnd_ = -1;
    std::size_t filler_ = 0;
    std::string received_;
    std::thread thread_;
};

struct FailureCase {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::string message;
};

// The printers that cannot be opened or written at all, with what each says.
std::vector<FailureCase> printersThatPrintNothing() {
    return {
        {"a FIFO with no reader",
         [](const TempDir& d) { ASSERT_EQ(mkfifo(printerPath(d).c_str(), 0644), 0); },
         "Not printed: LPT1: No such device or address"},
        {"a directory", [](const TempDir& d) { fs::create_directory(printerPath(d)); },
         "Not printed: LPT1: Is a directory"},
        {"a link to /dev/full", [](const TempDir& d) { fs::create_symlink("/dev/full", printerPath(d)); },
         "Not printed: LPT1: No space left on device"},
        {"a dangling link",
         [](const TempDir& d) { fs::create_symlink(d.path() / "unplugged" / "lp0", printerPath(d)); },
         "Not printed: LPT1: No such file or directory"},
        // Even for root, who could write it: a spool's mode is obeyed.
        {"a read-only spool",
         [](const TempDir& d) {
             d.write(PRINTER_DEVICE, "earlier\f");
             ASSERT_EQ(chmod(printerPath(d).c_str(), 0444), 0);
         },
         "Not printed: LPT1: Permission denied"},
    };
}

// F4 with the 1st to the `dates`th chosen, Esc, then a look at row 22 while it is shown, and
// one at it after the next key.
void printFromCalendar(MemoryDisplay& keys, int dates, const std::string& message, int& bellsAtMessage) {
    keys.pushKey(KEY_ENTER);  // past the title
    keys.pushKey(KEY_F4);
    for (int d = 1; d <= dates; ++d) keys.pushKeys({KEY_ENTER, KEY_SPACE});
    keys.pushKey(KEY_ESC);
    keys.pushCheck([&keys, message, &bellsAtMessage](const ScreenModel& view) {
        EXPECT_EQ(rowText(view, 22), " " + message) << testing::screenDump(view);
        EXPECT_EQ(rowText(view, 23).substr(0, 5), " <F1>") << "the key help stays";
        bellsAtMessage = keys.bells();
    });
    keys.pushKey(KEY_SPACE);
    keys.pushCheck([](const ScreenModel& view) { EXPECT_EQ(rowText(view, 22), ""); });
    keys.pushKey(KEY_F10);
}

TEST(PrinterFailure, EachIsSaidOnRow22OfTheCalendarViewUntilTheNextKey) {
    for (const FailureCase& c : printersThatPrintNothing()) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        c.make(harness.dir());
        int bellsAtMessage = -1;
        printFromCalendar(harness.display(), 1, c.message, bellsAtMessage);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(bellsAtMessage, 1) << "the message comes with the bell";
        EXPECT_EQ(harness.display().bells(), 1);
    }
}

TEST(PrinterFailure, EachIsSaidOnRow20OfTheNotePadUntilTheNextKey) {
    for (const FailureCase& c : printersThatPrintNothing()) {
        SCOPED_TRACE(c.name);
        DeskHarness harness(28, 9, 1988);
        c.make(harness.dir());
        MemoryDisplay& keys = harness.display();
        keys.pushKeys({KEY_ENTER, KEY_F5, KEY_F5});
        keys.pushCheck([&keys, &c](const ScreenModel& pad) {
            EXPECT_EQ(rowText(pad, 20), " " + c.message) << testing::screenDump(pad);
            EXPECT_EQ(rowText(pad, 19), "");
            EXPECT_EQ(rowText(pad, 21), "");
            EXPECT_EQ(keys.bells(), 1);
        });
        keys.pushKey(KEY_SPACE);
        keys.pushCheck([](const ScreenModel& pad) {
            EXPECT_EQ(rowText(pad, 20), "");
            EXPECT_EQ(testing::attrRow(pad, 4), std::string(5, '.') + std::string(70, 'R'))
                << "the bar moved: the key did its own work too";
        });
        keys.pushKeys({KEY_ESC, KEY_F10});
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(keys.bells(), 1);
    }
}

TEST(PrinterFailure, PrintoutCutShortSaysHowFarItGot) {
    // The pipe takes 4,096 bytes and its reader then leaves. The September blocks of the 1st
    // and 2nd and of the 3rd and 4th end at 1,842 and 3,687 bytes, the 5th's at 4,588. The
    // note pad's pages end at 1,233, 2,418, 3,603 and 4,789 bytes.
    {
        SCOPED_TRACE("the calendar view");
        DeskHarness harness(28, 9, 1988);
        SlowReader reader(harness.dir(), false, std::chrono::milliseconds(300), SlowReader::Then::GoAway);
        int bellsAtMessage = -1;
        printFromCalendar(harness.display(), 5, "Printout cut short after 4 of 5 dates: LPT1: Broken pipe",
                          bellsAtMessage);
        EXPECT_EQ(harness.run(), 0);
        EXPECT_EQ(bellsAtMessage, 1);
    }
    {
        SCOPED_TRACE("the note pad");
        DeskHarness harness(28, 9, 1988);
        SlowReader reader(harness.dir(), false, std::chrono::milliseconds(300), SlowReader::Then::GoAway);
        MemoryDisplay& keys = harness.display();
        keys.pushKeys({KEY_ENTER, KEY_F5, KEY_F5});
        keys.pushCheck([](const ScreenModel& pad) {
            EXPECT_EQ(rowText(pad, 20), " Printout cut short after 3 of 4 pages: LPT1: Broken pipe");
        });
        keys.pushKeys({KEY_ESC, KEY_F10});
        EXPECT_EQ(harness.run(), 0);
    }
}

TEST(PrinterFailure, AProblemOnlyAfterEveryByteWentOutIsNoPrintoutCutShort) {
    // The five September dates of the test above: blocks end at 1,842, 3,687 and 4,588 bytes.
    PrintoutBlocks blocks;
    blocks.end = {1842, 3687, 4588};
    blocks.count = 3;
    blocks.dates = 5;
    struct Case {
        const char* name;
        std::size_t kept;
        std::string dates;
        std::string pages;
    } cases[] = {
        {"nothing kept", 0, "Not printed: LPT1: Input/output error", "Not printed: LPT1: Input/output error"},
        {"two blocks and two pages out", 4096,
         "Printout cut short after 4 of 5 dates: LPT1: Input/output error",
         "Printout cut short after 3 of 4 pages: LPT1: Input/output error"},
        {"every byte out, then the close failed", 0, "Printout sent, but LPT1: Input/output error",
         "Printout sent, but LPT1: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool whole = c.dates.starts_with("Printout sent");
        PrinterOutcome dates{whole ? 4588u : c.kept, "LPT1: Input/output error"};
        PrinterOutcome pages{whole ? 4789u : c.kept, "LPT1: Input/output error"};
        EXPECT_EQ(appointmentPrintoutFailure(dates, blocks), c.dates);
        EXPECT_EQ(notePadPrintoutFailure(pages), c.pages);
    }
}

TEST(PrinterFailure, PrintedInFullAfterTheViewIsPaintedLeavesRow22AloneAndRingsNoBell) {
    DeskHarness harness(28, 9, 1988);
    SlowReader reader(harness.dir(), true, std::chrono::milliseconds(200), SlowReader::Then::ReadAll);
    MemoryDisplay& keys = harness.display();
    keys.pushKeys({KEY_ENTER, KEY_F4, KEY_ENTER, KEY_ESC});
    keys.pushCheck([](const ScreenModel& view) { EXPECT_EQ(rowText(view, 22), ""); });
    keys.pushKey(KEY_F10);
    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(keys.bells(), 0);
    EXPECT_EQ(reader.printout().substr(0, 35), "\r\n      Thursday September 1,1988\r\n");

    // The full pipe made the printer wait at once: the rebuilt view was on the screen by then.
    ASSERT_GE(keys.outputWaits(), 1);
    const ScreenModel& shown = keys.presentedAtFirstOutputWait();
    EXPECT_EQ(rowText(shown, 1),
              "║ S│ M│ T│ W│ T│ F│ S║" + std::string(18, ' ') + "Wednesday September 28,1988")
        << testing::screenDump(shown);
    EXPECT_EQ(rowText(shown, 11).substr(0, 6), "  8:00");
    EXPECT_EQ(rowText(shown, 23).substr(0, 5), " <F1>");
}

TEST(PrinterFailure, PrinterThatTakesNothingMoreIsGivenUpWithItsReason) {
    TempDir dir;
    SlowReader reader(dir, false, std::chrono::milliseconds(1500), SlowReader::Then::GoAway);
    PrinterOutcome outcome = sendToPrinter(dir.data(), std::string(8000, 'x'), waitForPrinterOnly,
                                           std::chrono::milliseconds(1000));
    EXPECT_FALSE(outcome.printed());
    EXPECT_EQ(outcome.kept, 4096u);
    EXPECT_EQ(outcome.problem, "LPT1: not ready for 1 second");
}

}  // namespace
}  // namespace varnolik
