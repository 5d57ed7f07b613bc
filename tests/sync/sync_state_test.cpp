// The state file reads back what was written, and anything else (cut short, edited, another
// format) reads as no state at all, which makes the next run a first run.
#include "sync/sync_state.h"

#include <gtest/gtest.h>

#include "sync/state_fields.h"
#include "sync_fixture.h"

namespace varnolik::sync {
namespace {

SyncState sample() {
    SyncState state;
    state.window = Window{{1987, 12, 22}, {1990, 12, 22}};
    state.stamps = Stamps{"4096-1.5-1.5-2-28",
                          {{"Jan88apt.dat", "34-567.0-568.25-1-28"}, {"feb88APT.DAT", "0-1.0-1.0-3-28"}}};
    state.files = {{"a b\t.ics", {812, 1988, 123456789, 4711}}, {"x.ics", {34, 567, 0, 1}}};
    state.links = {{"uid-1", "", "x.ics", {{1988, 1, 15}, 1}, "Dentist\n\x80\xff 100%", true, "10:15 "},
                   {"uid-2", "19880115T100000Z", "a b\t.ics", {{9999, 12, 31}, 22}, "", false, ""}};
    state.erasedOccurrences = {{"uid-2", "19880122T100000Z"}};
    // What the links give of their files, and a file no link names.
    state.otherUids = {{"x.ics", "uid-1"}, {"a b\t.ics", "uid-2"}, {"far.ics", "series@phone"}};
    state.seriesFiles = {"a b\t.ics", "far.ics"};
    state.files["far.ics"] = {90, 1, 0, 7};
    return state;
}

TEST(SyncState, ReadsBackWhatWasWritten) {
    std::string text = formatSyncState(sample());
    EXPECT_EQ(parseSyncState(text), sample());
    EXPECT_EQ(parseSyncState(formatSyncState({})), SyncState{});
    SyncState unstamped = sample();
    unstamped.stamps.reset();
    EXPECT_EQ(parseSyncState(formatSyncState(unstamped)), unstamped);
}

// A state of before kept no change times: its signatures read, and match a file whose size,
// modification time and inode are as they were, whatever its change time.
TEST(SyncState, ASignatureWithoutTheChangeTimeIsMatchedOnTheRest) {
    SyncState state = sample();
    state.files["a b\t.ics"].changeKnown = false;
    std::string text = formatSyncState(state);
    ASSERT_NE(text.find("\t812-1988.123456789-4711\n"), std::string::npos) << text;
    std::optional<SyncState> read = parseSyncState(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read, state);
    const Signature kept = read->files.at("a b\t.ics");
    EXPECT_FALSE(kept.changeKnown);
    Signature now{812, 1988, 123456789, 4711, 600, 5};
    EXPECT_TRUE(sameFile(kept, now));
    EXPECT_FALSE(sameFile(now, Signature{812, 1988, 123456789, 4711, 600, 6}));
    now.inode = 4712;
    EXPECT_FALSE(sameFile(kept, now));
    EXPECT_FALSE(signatureOf("812-1988.1-5-0.0-4711").has_value());
}

TEST(SyncState, TheHeadIsReadAlone) {
    std::string text = formatSyncState(sample());
    std::size_t afterStamps = text.find("rest\t");
    const StateHead head{sample().window, *sample().stamps};
    EXPECT_EQ(parseHead(text), head);
    // The head needs only the line after the stamps, whole.
    EXPECT_EQ(parseHead(text.substr(0, text.find('\n', afterStamps) + 1)), head);
    EXPECT_FALSE(parseHead(text.substr(0, afterStamps + 1)).has_value());
    EXPECT_FALSE(parseHead(text.substr(0, afterStamps - 1)).has_value());
    SyncState unstamped = sample();
    unstamped.stamps.reset();
    EXPECT_FALSE(parseHead(formatSyncState(unstamped)).has_value());
    EXPECT_FALSE(parseHead("varnolik-sync 1" + text.substr(text.find('\n'))).has_value());
}

TEST(SyncState, AStateFromBeforeStartsWereReadIsReadWholeWithoutItsStamps) {
    // Its own events were written at their half-hours: the next run looks at everything.
    std::string text = formatSyncState(sample());
    std::string before = testing::stateAsBefore(text, "varnolik-sync 2");
    SyncState unstamped = sample();
    unstamped.stamps.reset();
    EXPECT_EQ(parseSyncState(before), unstamped);
    EXPECT_FALSE(parseHead(before).has_value());
    std::optional<StateSections> sections = splitSyncState(before);
    ASSERT_TRUE(sections.has_value());
    EXPECT_FALSE(sections->stamps.has_value());
}

// A state of before the checksums reads as it did, once: the run writes it back with them.
TEST(SyncState, AStateFromBeforeChecksumsIsReadAsItWas) {
    std::string text = formatSyncState(sample());
    std::string before = testing::stateAsBefore(text, "varnolik-sync 3");
    ASSERT_NE(before, text);
    EXPECT_EQ(parseSyncState(before), sample());
    EXPECT_FALSE(isCurrentState(before));
    EXPECT_TRUE(isCurrentState(text));
    std::optional<StateSections> sections = splitSyncState(before);
    ASSERT_TRUE(sections.has_value());
    EXPECT_FALSE(sections->checksummed);
    // Today's state without its checksums is damaged.
    EXPECT_FALSE(parseSyncState("varnolik-sync 4" + before.substr(before.find('\n'))).has_value());
}

// Any one byte changed, a digit of a day or a slot among them, makes the state damaged: never
// another state that deletes or doubles events. Only a stamp may read as another, which is then
// not as its file is, and makes the next run look at that side again.
TEST(SyncState, AnyOneByteChangedIsNoState) {
    const std::string text = formatSyncState(sample());
    SyncState unstamped = sample();
    unstamped.stamps.reset();
    int read = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (int change : {1, 2, 0x20}) {
            std::string damaged = text;
            damaged[i] = static_cast<char>(damaged[i] ^ change);
            std::optional<SyncState> state = parseSyncState(damaged);
            if (state) state->stamps.reset();
            if (state.has_value() && state != unstamped) {
                ADD_FAILURE() << "byte " << i << " ^ " << change << " still reads: " << damaged;
                ++read;
            }
        }
        if (read > 3) break;
    }
}

TEST(SyncState, AnythingDamagedIsNoState) {
    std::string text = formatSyncState(sample());
    // The text with the first `from` in it made `to`.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string damaged[] = {
        "",
        text.substr(0, text.size() - 1),    // the last line end missing
        text.substr(0, text.rfind("end")),  // cut before the end line
        text + "file\ta\t1-2-3\n",          // a line after the end
        [&] {
            std::string t = text;
            std::string month =
                t.substr(t.find("month\t"), t.find('\n', t.find("month\t")) + 1 - t.find("month\t"));
            t.insert(t.find("link\t"), month);
            t.erase(t.find(month), month.size());
            return t;
        }(),                                 // a stamp after the files
        replaced("4096-", "4096 "),          // a blank in a stamp
        replaced("19871222-", "1987122--"),  // a window that is not two dates
        "varnolik-sync 1" + text.substr(text.find('\n')),
        replaced("%0a", "%0g"),                // a broken escape
        replaced("812-", "812 "),              // a blank in a signature
        replaced("-4711", "-47x1"),            // a signature's inode that is no number
        replaced("\t1988\t", "\t0\t"),         // a year the calendar does not have
        replaced("\t12\t31\t", "\t11\t31\t"),  // a link in another month's section
    };
    for (const std::string& bad : damaged) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseSyncState(bad).has_value());
    }
}

Link link(std::string uid, std::string recurrenceId, std::string file, SlotRef at, std::string text) {
    return {uid, recurrenceId, file, at, text, false, ""};
}

TEST(SyncState, MonthsChangedAloneAreWrittenAsTheWholeStateWouldBe) {
    SyncState whole;
    whole.window = Window{{1987, 12, 22}, {1990, 12, 22}};
    whole.links = {link("a", "", "a.ics", {{1988, 1, 15}, 1}, "Dentist"),
                   link("s", "19880120T090000Z", "s.ics", {{1988, 1, 20}, 3}, "Standup"),
                   link("s", "19880203T090000Z", "s.ics", {{1988, 2, 3}, 3}, "Standup"),
                   link("b", "", "b.ics", {{1988, 2, 9}, 5}, "Gym")};
    whole.files = {
        {"a.ics", {1, 1, 0, 1}}, {"s.ics", {2, 2, 0, 2}}, {"b.ics", {3, 3, 0, 3}}, {"odd.ics", {4, 4, 0, 4}}};
    whole.erasedOccurrences = {{"s", "19880127T090000Z"}};
    whole.seriesFiles = {"s.ics"};
    std::string text = formatSyncState(whole);
    std::optional<StateSections> sections = splitSyncState(text);
    ASSERT_TRUE(sections.has_value());
    EXPECT_EQ(sections->files, 4u);
    EXPECT_EQ(sections->links, 4u);

    // January and March read: January's links, and the files of those and of the rest.
    const std::set<Month> chosen = {{1988, 1}, {1988, 3}};
    std::optional<SyncState> parsed = parseSections(*sections, chosen);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->links, std::vector<Link>(whole.links.begin(), whole.links.begin() + 2));
    EXPECT_EQ(parsed->files.size(), 3u);  // a.ics, s.ics, odd.ics
    EXPECT_EQ(parsed->erasedOccurrences, whole.erasedOccurrences);

    // Dentist erased with its file, January's Standup erased (the series stays, linked from
    // February), a slot typed in March, February as it was.
    SyncState changed = *parsed;
    changed.links.clear();
    changed.files.erase("a.ics");
    changed.erasedOccurrences.insert({"s", "19880120T090000Z"});
    changed.links.push_back(link("m", "", "m.ics", {{1988, 3, 1}, 2}, "Lunch"));
    changed.files["m.ics"] = {5, 5, 0, 5};
    changed.stamps = Stamps{"9-9.0-9.0-9-9", {{"Mar88apt.dat", "1-1.0-1.0-1-1"}}};
    SyncState expected = whole;
    expected.stamps = changed.stamps;
    expected.links = {whole.links[2], whole.links[3], changed.links.back()};
    expected.files.erase("a.ics");
    expected.files["m.ics"] = {5, 5, 0, 5};
    expected.erasedOccurrences = changed.erasedOccurrences;

    std::string spliced = spliceSyncState(*sections, *parsed, changed, chosen).joined();
    EXPECT_EQ(spliced, formatSyncState(expected));
    EXPECT_EQ(parseSyncState(spliced), expected);
}

// A section's checksum is checked when the section is read, not when the text is split: a run
// over some months reads past a damaged section of another, which a run over all of them finds.
TEST(SyncState, ASectionsChecksumIsCheckedWhenItIsRead) {
    SyncState whole;
    whole.links = {link("a", "", "a.ics", {{1988, 1, 15}, 1}, "Dentist"),
                   link("b", "", "b.ics", {{1988, 2, 9}, 5}, "Gym")};
    whole.files = {{"a.ics", {1, 1, 0, 1}}, {"b.ics", {3, 3, 0, 3}}, {"odd.ics", {4, 4, 0, 4}}};
    const std::string text = formatSyncState(whole);
    ASSERT_TRUE(checksumsHold(*splitSyncState(text)));
    struct Case {
        const char* what;
        std::string_view from, to;
        std::set<Month> readable;  // the months whose reading does not meet the damage
    };
    const Case cases[] = {
        {"a day in February", "\t1988\t2\t9\t5\t", "\t1988\t2\t8\t5\t", {{1988, 1}}},
        {"a day in January", "\t1988\t1\t15\t1\t", "\t1988\t1\t16\t1\t", {{1988, 2}}},
        {"a file of the rest", "odd.ics\t4-", "odd.ict\t4-", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = text;
        ASSERT_NE(damaged.find(c.from), std::string::npos);
        damaged.replace(damaged.find(c.from), c.from.size(), c.to);
        std::optional<StateSections> sections = splitSyncState(damaged);
        ASSERT_TRUE(sections.has_value());
        for (const Month& month : {Month{1988, 1}, Month{1988, 2}})
            EXPECT_EQ(parseSections(*sections, {month}).has_value(), c.readable.count(month) > 0);
        EXPECT_FALSE(checksumsHold(*sections));
        EXPECT_FALSE(parseSyncState(damaged).has_value());
    }
}

}  // namespace
}  // namespace varnolik::sync
