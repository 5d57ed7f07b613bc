// The state file reads back what was written, and anything else (cut short, edited, another
// format) reads as no state at all, which makes the next run a first run.
#include "sync/sync_state.h"

#include <gtest/gtest.h>

namespace varnolik::sync {
namespace {

SyncState sample() {
    SyncState state;
    state.files = {{"a b\t.ics", "0123456789abcdef"}, {"x.ics", "fedcba9876543210"}};
    state.links = {{"uid-1", "", "x.ics", {1988, 1, 15, 1}, "Dentist\n\x80\xff", true, "10:15 "},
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
        text.substr(0, text.size() - 1),             // the last line end missing
        text.substr(0, text.rfind("end")),           // cut before the end line
        text + "file\t61\t0123456789abcdef\n",        // a line after the end
        "varnolik-sync 2" + text.substr(text.find('\n')),
        [&] { std::string t = text; t[t.find("link") + 5] = 'g'; return t; }(),   // not hex
        [&] { std::string t = text; t.replace(t.find("\t1988\t"), 6, "\t0\t"); return t; }(),
    };
    for (const std::string& bad : damaged) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseSyncState(bad).has_value());
    }
}

TEST(SyncState, FingerprintsDifferWithTheBytes) {
    std::vector<std::uint8_t> a{'a', 'b'}, b{'b', 'a'};
    EXPECT_EQ(fingerprint(a).size(), 16u);
    EXPECT_NE(fingerprint(a), fingerprint(b));
    EXPECT_EQ(fingerprint(a), fingerprint(std::vector<std::uint8_t>{'a', 'b'}));
}

}  // namespace
}  // namespace varnolik::sync
