// The three-way comparison, run by run: a first run merges, a second changes nothing, and each
// change on one side, or on both, lands on the other without a text being dropped.
#include "sync/sync_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sync/deletion_guard.h"

namespace varnolik::sync {
namespace {

SlotRef at(int day, int slot) { return {{1988, 1, day}, slot}; }

std::string ownUid(const SlotRef& s, int attempt) {
    return "own-" + std::to_string(s.date.day) + "-" + std::to_string(s.halfHour) +
           (attempt ? "-" + std::to_string(attempt) : "");
}

// An event starting on the half-hour of the slot.
EventStart startAt(SlotRef where) { return {where.date, false, halfHourStart(where.halfHour)}; }

VdirEvent single(SlotRef where, std::string text, std::string prefix = "") {
    return {"", startAt(where), prefix, text, text};
}

// A signature for each name: files named alike look alike.
Signature print(std::string_view name) { return {std::hash<std::string_view>{}(name), 0, 0, 0}; }

VdirFile file(std::string uid, std::string_view name, std::vector<VdirEvent> events) {
    VdirFile made;
    made.name = uid + ".ics";
    made.signature = print(name);
    made.uid = uid;
    made.read = true;
    made.events = std::move(events);
    return made;
}

// The files a carried-out plan leaves: a written file gets a new signature.
std::vector<VdirFile> afterWrites(std::vector<VdirFile> vdir, SyncPlan& plan) {
    for (const VdirWrite& write : plan.vdir) {
        auto it =
            std::find_if(vdir.begin(), vdir.end(), [&](const VdirFile& f) { return f.name == write.file; });
        switch (write.kind) {
            case VdirWrite::Kind::Own:
                if (it != vdir.end()) vdir.erase(it);  // written again whole
                vdir.push_back(file(write.uid, "written-" + write.uid, {single(write.at, write.text)}));
                plan.next.files[write.file] = print("written-" + write.uid);
                break;
            case VdirWrite::Kind::Summary:
            case VdirWrite::Kind::Override:
                it->signature.seconds += 1;  // written again
                plan.next.files[write.file] = it->signature;
                break;
            case VdirWrite::Kind::Remove:
                vdir.erase(it);
                break;
            case VdirWrite::Kind::Copy:
                vdir.push_back(file(write.uid, "copy-" + write.uid, {}));
                plan.next.files[write.uid + ".ics"] = print("copy-" + write.uid);
                break;
            case VdirWrite::Kind::Other: {
                auto other = std::find_if(it->others.begin(), it->others.end(),
                                          [&](const OtherText& o) { return o.uid == write.uid; });
                vdir.push_back(file(write.uid, "other-" + write.uid, {other->event}));
                plan.next.files[write.uid + ".ics"] = print("other-" + write.uid);
                break;
            }
            case VdirWrite::Kind::Settle:
                it->others.clear();
                it->signature.seconds += 1;
                plan.next.files[write.file] = it->signature;
                break;
        }
    }
    return vdir;
}

CalendarSlots applied(CalendarSlots slots, const SyncPlan& plan) {
    for (const CalendarWrite& write : plan.calendar) {
        if (write.text.empty()) {
            slots.erase(write.at);
        } else {
            slots[write.at] = write.text;
        }
    }
    return slots;
}

// One machine's two sides between runs.
struct Sides {
    CalendarSlots calendar;
    std::vector<VdirFile> vdir;
    std::optional<SyncState> state;

    SyncPlan sync() {
        SyncPlan plan = planSync(state, calendar, vdir, ownUid);
        calendar = applied(calendar, plan);
        vdir = afterWrites(vdir, plan);
        state = plan.next;
        return plan;
    }
    // After one sync: the second changes nothing on either side.
    void expectSettled() {
        SyncPlan again = planSync(state, calendar, vdir, ownUid);
        EXPECT_TRUE(again.calendar.empty());
        EXPECT_TRUE(again.vdir.empty());
        EXPECT_TRUE(again.reports.empty());
    }
};

TEST(SyncPlan, FirstRunMergesBothSidesAndDeletesNothing) {
    Sides sides;
    sides.calendar = {{at(15, 1), "Dentist"}, {at(15, 5), "Lunch"}};
    sides.vdir = {file("phone-1", "p1", {single(at(16, 3), "Phone call")}),
                  file("phone-2", "p2", {single(at(15, 5), "Lunch")}),  // already in the calendar
                  file("phone-3", "p3", {single(at(15, 1), "Other text")})};
    SyncPlan plan = sides.sync();
    EXPECT_EQ(plan.removals, 0);
    EXPECT_EQ(plan.erasures, 0);
    ASSERT_EQ(plan.calendar.size(), 1u);
    EXPECT_EQ(plan.calendar[0].at, at(16, 3));
    EXPECT_EQ(plan.calendar[0].text, "Phone call");
    // Dentist goes out; Lunch is linked, not doubled; the third holds another text at 8:00.
    ASSERT_EQ(plan.vdir.size(), 1u);
    EXPECT_EQ(plan.vdir[0].kind, VdirWrite::Kind::Own);
    EXPECT_EQ(plan.vdir[0].text, "Dentist");
    EXPECT_TRUE(plan.partial);
    EXPECT_EQ(sides.calendar.at(at(15, 1)), "Dentist");
    sides.expectSettled();
}

TEST(SyncPlan, ChangesOnOneSideReachTheOther) {
    Sides sides;
    sides.calendar = {{at(15, 1), "Dentist"}, {at(15, 2), "Gym"}};
    sides.vdir = {file("p1", "a", {single(at(16, 4), "10:15 Standup", "10:15 ")}),
                  file("p2", "b", {single(at(17, 4), "Review")}),
                  file("p3", "c", {single(at(18, 4), "Dinner")})};
    sides.sync();

    // The calendar: Dentist changed, Gym erased, the standup's text changed.
    sides.calendar[at(15, 1)] = "Dentist 9:00";
    sides.calendar.erase(at(15, 2));
    sides.calendar[at(16, 4)] = "10:15 Standup, room 2";
    // The vdir: the review moved, the dinner deleted.
    sides.vdir[1].events = {single(at(17, 6), "Review")};
    sides.vdir[1].signature = print("b2");
    sides.vdir.erase(sides.vdir.begin() + 2);

    SyncPlan plan = sides.sync();
    EXPECT_FALSE(plan.partial);
    EXPECT_FALSE(guardRefusal(plan, true));
    int summaries = 0;
    for (const VdirWrite& write : plan.vdir) {
        if (write.kind == VdirWrite::Kind::Summary) {
            ++summaries;
            // Only the SUMMARY is sent, without the time the placing rules put before it.
            EXPECT_EQ(write.text, write.file == "p1.ics" ? "Standup, room 2" : "Dentist 9:00");
        }
    }
    EXPECT_EQ(summaries, 2);
    EXPECT_EQ(plan.removals, 1);  // Gym
    CalendarSlots expected{
        {at(15, 1), "Dentist 9:00"}, {at(16, 4), "10:15 Standup, room 2"}, {at(17, 6), "Review"}};
    EXPECT_EQ(sides.calendar, expected);
    sides.expectSettled();
}

TEST(SyncPlan, TheCalendarsOwnEventIsWrittenAgainWholeOnceWhenItsStartMoves) {
    // As a run before starts were read from the text left them: every own event at its
    // half-hour, its link without a prefix.
    Sides sides;
    sides.calendar = {{at(15, 1), "Dentist"}, {at(15, 2), "19:30 Dinner"}, {at(16, 1), "All day Neujahr"}};
    SyncState before;
    for (const auto& [where, text] : sides.calendar) {
        std::string uid = ownUid(where, 0);
        before.links.push_back(Link{uid, "", uid + ".ics", where, text, false, ""});
        before.files[uid + ".ics"] = print("old-" + uid);
        sides.vdir.push_back(file(uid, "old-" + uid, {single(where, text)}));
    }
    sides.state = before;

    SyncPlan plan = sides.sync();
    EXPECT_FALSE(plan.partial);
    EXPECT_TRUE(plan.calendar.empty());
    std::vector<std::pair<std::string, std::string>> rewritten;
    for (const VdirWrite& write : plan.vdir) {
        EXPECT_EQ(write.kind, VdirWrite::Kind::Own);
        EXPECT_EQ(write.file, write.uid + ".ics");
        rewritten.emplace_back(write.uid, write.text);
    }
    EXPECT_EQ(rewritten, (std::vector<std::pair<std::string, std::string>>{{"own-15-2", "19:30 Dinner"},
                                                                           {"own-16-1", "All day Neujahr"}}));
    sides.expectSettled();

    // A new start is a new event time: written whole; new words after the same start are only a
    // new SUMMARY.
    sides.calendar[at(15, 2)] = "20:00 Dinner";
    sides.calendar[at(16, 1)] = "All day New Year";
    sides.calendar[at(15, 1)] = "Dentist, Dr Lee";
    plan = sides.sync();
    std::vector<std::tuple<VdirWrite::Kind, std::string, std::string>> writes;
    for (const VdirWrite& write : plan.vdir) writes.emplace_back(write.kind, write.uid, write.text);
    using K = VdirWrite::Kind;
    EXPECT_EQ(writes, (std::vector<std::tuple<K, std::string, std::string>>{
                          {K::Summary, "own-15-1", "Dentist, Dr Lee"},
                          {K::Own, "own-15-2", "20:00 Dinner"},
                          {K::Summary, "own-16-1", "New Year"}}));
    sides.expectSettled();
}

TEST(SyncPlan, AChangeOnBothSidesKeepsBothTexts) {
    Sides sides;
    sides.calendar = {{at(15, 1), "Dentist"}};
    sides.sync();
    std::string uid = sides.vdir[0].uid;

    sides.calendar[at(15, 1)] = "Dentist moved to 9";
    sides.vdir[0].events = {single(at(15, 1), "Dentist cancelled")};
    sides.vdir[0].signature = print("changed on the phone");
    SyncPlan plan = sides.sync();
    EXPECT_TRUE(plan.partial);
    EXPECT_EQ(sides.calendar.at(at(15, 1)), "Dentist moved to 9");
    EXPECT_EQ(sides.calendar.at(at(15, 2)), "Conflict: Dentist cancelled");
    // The event gets the calendar's text; the conflict goes out as an event of its own.
    bool summary = false, added = false;
    for (const VdirWrite& write : plan.vdir) {
        summary |=
            write.kind == VdirWrite::Kind::Summary && write.uid == uid && write.text == "Dentist moved to 9";
        added |= write.kind == VdirWrite::Kind::Own && write.text == "Conflict: Dentist cancelled";
    }
    EXPECT_TRUE(summary);
    EXPECT_TRUE(added);
    sides.expectSettled();
}

TEST(SyncPlan, AConflictOnAFullDayKeepsTheVdirsVersionUnderANewUid) {
    Sides sides;
    for (int slot = 1; slot <= 22; ++slot) sides.calendar[at(15, slot)] = "Busy " + std::to_string(slot);
    sides.sync();
    sides.calendar[at(15, 3)] = "Mine";
    auto theirs = std::find_if(sides.vdir.begin(), sides.vdir.end(),
                               [](const VdirFile& f) { return ownSlot(f.events[0]) == at(15, 3); });
    theirs->events = {single(at(15, 3), "Theirs")};
    theirs->signature = print("phone");
    std::string theirUid = theirs->uid;
    SyncPlan plan = sides.sync();
    EXPECT_TRUE(plan.partial);
    auto copy = std::find_if(plan.vdir.begin(), plan.vdir.end(),
                             [](const VdirWrite& w) { return w.kind == VdirWrite::Kind::Copy; });
    ASSERT_NE(copy, plan.vdir.end());
    EXPECT_NE(copy->uid, theirUid);
    EXPECT_EQ(copy->file, theirUid + ".ics");
    EXPECT_EQ(sides.calendar.at(at(15, 3)), "Mine");
}

// A conflict vdirsyncer settled: the event keeps the calendar's text, the other text beside it.
struct Settled {
    Sides sides;
    std::string uid;  // the event's
    explicit Settled(CalendarSlots calendar) {
        sides.calendar = std::move(calendar);
        sides.calendar[at(15, 1)] = "Dentist";
        sides.sync();
        auto event = std::find_if(sides.vdir.begin(), sides.vdir.end(),
                                  [](const VdirFile& f) { return ownSlot(f.events[0]) == at(15, 1); });
        uid = event->uid;
    }
    VdirFile& event() {
        return *std::find_if(sides.vdir.begin(), sides.vdir.end(),
                             [&](const VdirFile& f) { return f.uid == uid; });
    }
    // vdirsyncer wrote the settled event into the vdir.
    void settle(std::vector<OtherText> others) {
        event().others = std::move(others);
        event().signature = print("settled by vdirsyncer");
    }
};

TEST(SyncPlan, AnOtherTextOfASettledConflictBecomesACopyWhereItsStartPutsIt) {
    struct Case {
        const char* name;
        CalendarSlots calendar;
        VdirEvent other;
        SlotRef copyAt;
    } cases[] = {
        {"its own half-hour", {}, single(at(15, 5), "Dentist, Dr Who"), at(15, 5)},
        {"its half-hour taken: the first free one",
         {{at(15, 5), "Lunch"}},
         single(at(15, 5), "Dentist, Dr Who"),
         at(15, 2)},
        {"a whole day",
         {},
         {"", {{1988, 1, 15}, true, {}}, "All day ", "All day Holiday", "Holiday"},
         at(15, 2)},
        {"another day", {}, single(at(16, 3), "Dentist, Dr Who"), at(16, 3)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settled settled(c.calendar);
        settled.settle({{"copy-uid", c.other}});
        SyncPlan plan = settled.sides.sync();
        EXPECT_TRUE(plan.partial);
        EXPECT_EQ(settled.sides.calendar.at(at(15, 1)), "Dentist");
        EXPECT_EQ(settled.sides.calendar.at(c.copyAt), "Conflict: " + c.other.text);
        std::vector<std::tuple<VdirWrite::Kind, std::string, std::string>> writes;
        for (const VdirWrite& w : plan.vdir) writes.emplace_back(w.kind, w.uid, w.text);
        using K = VdirWrite::Kind;
        std::vector<std::tuple<VdirWrite::Kind, std::string, std::string>> expected{
            {K::Own, "copy-uid", "Conflict: " + c.other.text}, {K::Settle, settled.uid, ""}};
        EXPECT_EQ(writes, expected);
        settled.sides.expectSettled();
    }
}

TEST(SyncPlan, AnOtherTextOnAFullDayIsKeptInTheVdirUnderItsCopysUid) {
    CalendarSlots full;
    for (int slot = 2; slot <= 22; ++slot) full[at(15, slot)] = "Busy " + std::to_string(slot);
    Settled settled(full);
    settled.settle({{"copy-uid", single(at(15, 5), "Dentist, Dr Who")}});
    SyncPlan plan = settled.sides.sync();
    EXPECT_TRUE(plan.partial);
    ASSERT_EQ(plan.vdir.size(), 2u);
    EXPECT_EQ(plan.vdir[0].kind, VdirWrite::Kind::Other);
    EXPECT_EQ(plan.vdir[0].uid, "copy-uid");
    EXPECT_EQ(plan.vdir[0].file, settled.uid + ".ics");
    EXPECT_EQ(plan.vdir[1].kind, VdirWrite::Kind::Settle);
    EXPECT_TRUE(plan.calendar.empty());
    // The copy in the vdir is reported once, not put in, and stays.
    SyncPlan next = settled.sides.sync();
    EXPECT_TRUE(next.vdir.empty());
    EXPECT_TRUE(next.calendar.empty());
    settled.sides.expectSettled();
}

TEST(SyncPlan, AnOtherTextIsCopiedOnce) {
    const VdirEvent other = single(at(15, 5), "Dentist, Dr Who");
    {
        SCOPED_TRACE("the same as the event's own: nothing to copy");
        Settled settled({});
        settled.settle({{"copy-uid", single(at(15, 1), "Dentist")}});
        SyncPlan plan = settled.sides.sync();
        EXPECT_FALSE(plan.partial);
        ASSERT_EQ(plan.vdir.size(), 1u);
        EXPECT_EQ(plan.vdir[0].kind, VdirWrite::Kind::Settle);
        EXPECT_TRUE(plan.calendar.empty());
    }
    {
        SCOPED_TRACE("another machine's copy already in the vdir");
        Settled settled({});
        settled.settle({{"copy-uid", other}});
        settled.sides.vdir.push_back(
            file("copy-uid", "from the desktop", {single(at(15, 5), "Conflict: Dentist, Dr Who")}));
        SyncPlan plan = settled.sides.sync();
        EXPECT_EQ(settled.sides.calendar.at(at(15, 5)), "Conflict: Dentist, Dr Who");
        EXPECT_EQ(settled.sides.calendar.size(), 2u);
        ASSERT_EQ(plan.vdir.size(), 1u);
        EXPECT_EQ(plan.vdir[0].kind, VdirWrite::Kind::Settle);
        settled.sides.expectSettled();
    }
    {
        SCOPED_TRACE("a run stopped after the month file had the copy");
        Settled settled({});
        settled.settle({{"copy-uid", other}});
        settled.sides.calendar[at(15, 5)] = "Conflict: Dentist, Dr Who";
        SyncPlan plan = settled.sides.sync();
        EXPECT_EQ(settled.sides.calendar.size(), 2u);
        ASSERT_EQ(plan.vdir.size(), 2u);
        EXPECT_EQ(plan.vdir[0].kind, VdirWrite::Kind::Own);
        EXPECT_EQ(plan.vdir[0].uid, "copy-uid");
        settled.sides.expectSettled();
    }
    {
        SCOPED_TRACE("a run stopped after the month file had the copy beside its taken half-hour");
        Settled settled({});
        settled.settle({{"copy-uid", single(at(15, 1), "Dentist at home")}});
        settled.sides.calendar[at(15, 2)] = "Conflict: Dentist at home";
        SyncPlan plan = settled.sides.sync();
        EXPECT_EQ(settled.sides.calendar.size(), 2u);
        EXPECT_EQ(settled.sides.calendar.at(at(15, 2)), "Conflict: Dentist at home");
        ASSERT_EQ(plan.vdir.size(), 2u);
        EXPECT_EQ(plan.vdir[0].kind, VdirWrite::Kind::Own);
        EXPECT_EQ(plan.vdir[0].at, at(15, 2));
        settled.sides.expectSettled();
    }
    {
        SCOPED_TRACE("the event erased in the calendar meanwhile");
        Settled settled({});
        settled.settle({{"copy-uid", other}});
        settled.sides.calendar.erase(at(15, 1));
        SyncPlan plan = settled.sides.sync();
        EXPECT_EQ(settled.sides.calendar.at(at(15, 5)), "Conflict: Dentist, Dr Who");
        bool settles = std::any_of(plan.vdir.begin(), plan.vdir.end(),
                                   [](const VdirWrite& w) { return w.kind == VdirWrite::Kind::Settle; });
        EXPECT_FALSE(settles);
    }
}

TEST(SyncPlan, AnOccurrenceOfASeriesErasedInTheCalendarIsNotSentAndNotPutBack) {
    Sides sides;
    sides.vdir = {file("weekly", "w",
                       {{"19880115T100000Z", startAt(at(15, 5)), "", "Standup", "Standup"},
                        {"19880122T100000Z", startAt(at(22, 5)), "", "Standup", "Standup"}})};
    sides.sync();
    sides.calendar.erase(at(22, 5));
    SyncPlan plan = sides.sync();
    EXPECT_TRUE(plan.vdir.empty());
    EXPECT_TRUE(plan.partial);
    // Touched on the phone (another occurrence's time), the series is read again: the erased one
    // stays out.
    sides.vdir[0].signature = print("w2");
    sides.vdir[0].events[0].start = startAt(at(15, 6));
    plan = sides.sync();
    EXPECT_FALSE(sides.calendar.count(at(22, 5)));
    EXPECT_EQ(sides.calendar.at(at(15, 6)), "Standup");
}

VdirEvent standup(int day, std::string text = "Standup") {
    char id[32];
    std::snprintf(id, sizeof id, "198801%02dT100000Z", day);
    return {id, startAt(at(day, 5)), "", text, text};
}

TEST(SyncPlan, ASeriesKeepsTheOccurrencesBeyondTheDatesItWasExpandedOver) {
    Sides sides;
    sides.vdir = {file("weekly", "w", {standup(8), standup(15)})};
    sides.sync();
    // Later, with the 8th out of the dates series are expanded over, the phone renames the
    // series: the changed file no longer yields the 8th, which is still in the vdir.
    VdirFile renamed = file("weekly", "w2", {standup(15, "Standup call"), standup(22, "Standup call")});
    renamed.expanded = Window{{1988, 1, 10}, {1991, 1, 10}};
    sides.vdir = {renamed};
    SyncPlan plan = sides.sync();
    EXPECT_EQ(plan.erasures, 0);
    EXPECT_EQ(sides.calendar.at(at(8, 5)), "Standup");
    EXPECT_EQ(sides.calendar.at(at(15, 5)), "Standup call");
    EXPECT_EQ(sides.calendar.at(at(22, 5)), "Standup call");
    sides.expectSettled();
}

TEST(SyncPlan, AnOccurrenceDeletedOnTheLastDayOfTheWindowIsErased) {
    Sides sides;
    sides.vdir = {file("weekly", "w", {standup(8), standup(15)})};
    sides.sync();
    VdirFile without = file("weekly", "w2", {standup(8)});
    without.expanded = Window{{1987, 1, 15}, {1988, 1, 15}};  // the 15th was expanded over, and is gone
    sides.vdir = {without};
    sides.sync();
    EXPECT_FALSE(sides.calendar.count(at(15, 5)));
    EXPECT_EQ(sides.calendar.at(at(8, 5)), "Standup");
}

TEST(SyncPlan, ANewEventIsNotWrittenOverAFileThatBearsItsName) {
    Sides sides;
    // The phone's file is named as the calendar would name the 8:00 slot's event.
    VdirFile odd = file("phone", "p", {single(at(20, 3), "Call")});
    odd.name = ownUid(at(15, 1), 0) + ".ics";
    sides.vdir = {odd};
    sides.calendar = {{at(15, 1), "Dentist"}};
    SyncPlan plan = sides.sync();
    ASSERT_EQ(plan.vdir.size(), 1u);
    EXPECT_NE(plan.vdir[0].file, odd.name);
}

TEST(SyncPlan, AnUnchangedSeriesReadAgainBringsOnlyItsNewDates) {
    Sides sides;
    sides.vdir = {file("weekly", "w", {standup(8)})};
    sides.sync();
    // Unchanged, its events are not looked at...
    sides.vdir[0] = file("weekly", "w", {standup(8), standup(15)});
    sides.vdir[0].read = false;
    EXPECT_TRUE(planSync(sides.state, sides.calendar, sides.vdir, ownUid).calendar.empty());
    // ...but read again for dates that came into the window, the new occurrence comes in, and
    // the one linked already is not put in twice.
    sides.vdir[0].read = sides.vdir[0].readAgain = true;
    SyncPlan plan = sides.sync();
    ASSERT_EQ(plan.calendar.size(), 1u);
    EXPECT_EQ(plan.calendar[0].at, at(15, 5));
    EXPECT_EQ(sides.calendar.size(), 2u);
    sides.expectSettled();
}

TEST(SyncPlan, EmptiedSidesNeedForce) {
    Sides sides;
    sides.calendar = {{at(15, 1), "A"}, {at(15, 2), "B"}, {at(15, 3), "C"}};
    sides.sync();
    // The month files moved away: every event would be removed from the vdir.
    EXPECT_TRUE(guardRefusal(planSync(sides.state, {}, sides.vdir, ownUid), false));
    // Every slot erased, the month file still there: an ordinary change.
    EXPECT_FALSE(guardRefusal(planSync(sides.state, {}, sides.vdir, ownUid), true));
    // A wrong (empty) vdir: every slot would be erased.
    EXPECT_TRUE(guardRefusal(planSync(sides.state, sides.calendar, {}, ownUid), true));
    // One of three erased is an ordinary change.
    CalendarSlots two = sides.calendar;
    two.erase(at(15, 2));
    EXPECT_FALSE(guardRefusal(planSync(sides.state, two, sides.vdir, ownUid), true));
}

TEST(SyncPlan, WhatTheCalendarCannotHoldIsReportedOnceAndStays) {
    Sides sides;
    sides.calendar = {{at(15, 1), "Dentist"}};
    VdirFile broken = file("broken", "x", {});
    broken.problems = {"a TZID that nothing resolves"};
    sides.vdir = {broken, file("clash", "y", {single(at(15, 1), "Other")})};
    SyncPlan plan = sides.sync();
    EXPECT_TRUE(plan.partial);
    EXPECT_EQ(plan.removals, 0);
    EXPECT_EQ(plan.reports.size(), 3u);  // the problem, the clash, Dentist sent
    sides.expectSettled();
}

// A file that copies another under a second name (a backup beside the event) holds the same
// UID: it is said once and left alone, whatever order the names come in.
TEST(SyncPlan, ASecondFileWithAnEventsUidIsReportedOnceAndLeftAlone) {
    for (const char* copyName : {"a-copy.ics", "z-copy.ics"}) {
        SCOPED_TRACE(copyName);
        Sides sides;
        sides.calendar = {{at(15, 1), "Dentist"}};
        sides.sync();
        ASSERT_EQ(sides.vdir.size(), 1u);
        VdirFile copy = sides.vdir[0];
        copy.name = copyName;
        copy.signature = print(copyName);
        sides.vdir.push_back(copy);
        const std::string ours = sides.vdir[0].name;

        SyncPlan plan = sides.sync();
        EXPECT_TRUE(plan.partial);
        ASSERT_EQ(plan.reports.size(), 1u);
        EXPECT_EQ(plan.reports[0].what, std::string(copyName) + ": holds the UID " + copy.uid + " as " +
                                            ours + " does: left alone");
        EXPECT_TRUE(plan.vdir.empty());
        EXPECT_TRUE(plan.calendar.empty());
        sides.expectSettled();

        // Erased in the calendar, the event's own file goes; the copy stays as it is.
        sides.calendar.clear();
        plan = sides.sync();
        ASSERT_EQ(plan.vdir.size(), 1u);
        EXPECT_EQ(plan.vdir[0].kind, VdirWrite::Kind::Remove);
        EXPECT_EQ(plan.vdir[0].file, ours);
        EXPECT_EQ(sides.vdir.size(), 1u);
        EXPECT_EQ(sides.vdir[0].name, copyName);
        EXPECT_TRUE(sides.calendar.empty());
        sides.expectSettled();
    }
}

}  // namespace
}  // namespace varnolik::sync
