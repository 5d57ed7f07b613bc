// The state file reads back what was written, and anything else (cut short, edited, another
// format) reads as no state at all, which makes the next run a first run.
#include "sync/sync_state.h"

#include <gtest/gtest.h>

namespace varnolik::sync {
namespace {

SyncState sample() {
    SyncState state;
    state.files = {{"a b\t.ics", "812-1988.123456789-4711"}, {"x.ics", "34-567.0-1"}};
    state.links = {{"uid-1", "", "x.ics", {1988, 1, 15, 1}, "Dentist\n\x80\xff 100%", true, "10:15 "},
                   {"uid-2", "19880115T100000Z", "a b\t.ics", {9999, 12, 31, 22}, "", false, ""}};
    state.erasedOccurrences = {{"uid-2", "19880122T100000Z"}};
    return state;
}

TEST(SyncState, ReadsBackWhatWasWritten) {
    std::string text = formatSyncState(sample());
    EXPECT_EQ(parseSyncState(text), sample());
    EXPECT_EQ(parseSyncState(formatSyncState({})), SyncState{});
}

TEST(SyncState, AnythingDamagedIsNoState) {
    std::string text = formatSyncState(sample());
    const std::string damaged[] = {
        "",
        text.substr(0, text.size() - 1),    // the last line end missing
        text.substr(0, text.rfind("end")),  // cut before the end line
        text + "file\ta\t1-2-3\n",          // a line after the end
        "varnolik-sync 2" + text.substr(text.find('\n')),
        [&] {
            std::string t = text;
            t.replace(t.find("%0a"), 3, "%0g");
            return t;
        }(),  // a broken escape
        [&] {
            std::string t = text;
            t.replace(t.find("812-"), 4, "812 ");
            return t;
        }(),  // a blank in a signature
        [&] {
            std::string t = text;
            t.replace(t.find("\t1988\t"), 6, "\t0\t");
            return t;
        }(),
    };
    for (const std::string& bad : damaged) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseSyncState(bad).has_value());
    }
}

}  // namespace
}  // namespace varnolik::sync
