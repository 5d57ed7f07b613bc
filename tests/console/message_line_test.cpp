// The message row's fitting: a long path gives up its middle before the reason after it or the
// ending is cut, and a text that fits is left as it is.
#include "console/message_line.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolik {
namespace {

TEST(MessageLine, PathsGiveWayInTheMiddleSoThatTheReasonAndTheEndingStayWhole) {
    struct Case {
        std::string message;
        std::string ending;
        std::string shown;
    };
    const std::string deep = "/home/ann/projects/2026/paperwork/calendars/cal/Sep88apt.dat";
    // The rows go from a text that fits to ones that must give way. In the second, the shown text
    // is 75 characters; keeping "calendars/" as well would make it 85, over the 78 allowed, so
    // only "cal/" stays before the file name. The last has no directories to drop, so the run of
    // x's is cut to 35: 12 + 35 + 3 + 11 + 17 = 78.
    const Case cases[] = {
        {"Cannot save Sep88apt.dat: read-only", "; F10 again quits",
         "Cannot save Sep88apt.dat: read-only; F10 again quits"},
        {"Cannot save " + deep + ": Input/output error", "; F10 again quits",
         "Cannot save /home/.../cal/Sep88apt.dat: Input/output error; F10 again quits"},
        {"Cannot save Sep88apt.dat: no journal for writing in place: " + deep + ": Permission denied",
         "; F10 again quits",
         "Cannot save Sep88apt.dat: no journal fo...: Permission denied; F10 again quits"},
        {"No copy kept either: /home/ann/.local/state/varnolik/%home%ann%cal%Sep88apt.dat: Disk quota "
         "exceeded",
         "", "No copy kept either: /home/.../%home%ann%cal%Sep88apt.dat: Disk quota exceeded"},
        {"No copy kept either: /home/ann/.local/state/varnolik/%home%ann%cal%Sep88apt.dat: No space left on "
         "device",
         "", "No copy kept either: /.../%home%ann%cal%Sep88apt.dat: No space left on device"},
        {"Cannot save " + std::string(90, 'x') + ": read-only", "; F10 again quits",
         "Cannot save " + std::string(35, 'x') + "...: read-only; F10 again quits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string shown = fitMessage(c.message, c.ending);
        // Checked apart from the text, so that an expected row typed too long here cannot pass
        // unnoticed. The ending counts towards the 78.
        EXPECT_LE(shown.size(), 78u);
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
}  // namespace varnolik
