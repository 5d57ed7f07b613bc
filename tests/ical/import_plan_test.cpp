// The plan of an import: which copy of an event wins, which earlier placements an updated copy
// takes out, and the order events of one day are placed in.
#include "ical/import_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolik::ical {
namespace {

// Checks the plan by itself, with no calendar text and no month files. Hand-made occurrences go
// into a spool and their versions into a table; the plan is built from both together with the
// stored placements, and the work of each month becomes one line to compare. Versions differ here
// by sequence alone, since their second part is left empty.
Occurrence occurrence(std::string uid, int sequence, Date date, std::string summary,
                      bool fromOverride = false) {
    Occurrence o;
    o.uid = std::move(uid);
    o.version = EventVersion{sequence, ""};
    o.start = EventStart{date, false, ClockTime{10, 0}};
    o.summary = std::move(summary);
    o.fromOverride = fromOverride;
    return o;
}

UidRecord stored(std::string uid, int sequence, Date date) {
    UidRecord r;
    r.uid = std::move(uid);
    r.version = EventVersion{sequence, ""};
    r.date = date;
    r.halfHour = 5;
    return r;
}

// "Month: summaries placed | stored indexes removed", month by month.
std::vector<std::string> described(ImportPlan& plan) {
    std::vector<std::string> out;
    plan.forEachMonth([&](Month month, const MonthWork& work) {
        std::string line = std::to_string(month.year);
        line += '-';
        line += std::to_string(month.month);
        line += ':';
        for (const Occurrence* o : work.occurrences) {
            line += ' ';
            line += o->summary;
        }
        line += " |";
        // These are indexes into the store handed to the plan: "2026-2: | 1" says that its second
        // record is taken out and that nothing comes in for February.
        for (std::size_t i : work.removals) {
            line += ' ';
            line += std::to_string(i);
        }
        out.push_back(line);
        return true;
    });
    return out;
}

struct Planned {
    std::vector<std::string> months;
    int unchanged = 0;
};

// The files' occurrences read in their order into a spool whose buffer holds `bufferBytes`
// (1: every occurrence a run of its own in the temporary file), and planned.
Planned planned(const std::vector<std::vector<Occurrence>>& files, const std::vector<UidRecord>& store,
                const std::optional<Date>& from, const std::optional<Date>& to, std::size_t bufferBytes) {
    OccurrenceSpool spool(bufferBytes);
    VersionTable versions;
    // Every file is read before the plan is built, because a copy in an early file can lose to one
    // in a later file, as Old with sequence 1 does to New with 3.
    for (const std::vector<Occurrence>& file : files) {
        for (const Occurrence& o : file) {
            spool.add(o);
            // An event without a UID cannot be matched with other copies, so it stays out of the
            // table. The last argument tells a master from an override, which lets an override of
            // sequence 1 stand beside a master of 3.
            if (!o.uid.empty()) versions.note(o.uid, o.version, !o.fromOverride);
        }
    }
    ImportPlan plan(spool, versions, store, from, to);
    Planned out;
    out.months = described(plan);
    out.unchanged = plan.unchanged();
    return out;
}

TEST(ImportPlan, TheLaterCopyOfAnEventWins) {
    constexpr Date JAN{2026, 1, 15};
    constexpr Date FEB{2026, 2, 3};
    // `unchanged` counts occurrences passed over for a later copy: A1 against a stored version 2,
    // or Old beside New. An equal version is not passed over; it is placed again, with no removal.
    // In the last case 31 December and 1 March each lie one day outside the range, so only stored
    // index 1 goes.
    struct Case {
        const char* name;
        std::vector<std::vector<Occurrence>> files;
        std::vector<UidRecord> store;
        std::optional<Date> from, to;
        std::vector<std::string> expected;
        int unchanged;
    } cases[] = {
        {"a new event comes in", {{occurrence("a", 0, JAN, "A")}}, {}, {}, {}, {"2026-1: A |"}, 0},
        {"an updated copy takes its earlier placement out, in that placement's month",
         {{occurrence("a", 2, JAN, "A2")}},
         {stored("b", 0, JAN), stored("a", 1, FEB)},
         {},
         {},
         {"2026-1: A2 |", "2026-2: | 1"},
         0},
        {"a copy older than the one placed changes nothing",
         {{occurrence("a", 1, JAN, "A1")}},
         {stored("a", 2, JAN)},
         {},
         {},
         {},
         1},
        {"the same version again is placed again (and found where it is)",
         {{occurrence("a", 1, JAN, "A1")}},
         {stored("a", 1, JAN)},
         {},
         {},
         {"2026-1: A1 |"},
         0},
        {"of two copies in the files only the later master comes in",
         {{occurrence("a", 1, JAN, "Old")}, {occurrence("a", 3, FEB, "New")}},
         {},
         {},
         {},
         {"2026-2: New |"},
         1},
        {"an override comes in beside a later master",
         {{occurrence("a", 3, JAN, "Master"), occurrence("a", 1, FEB, "Override", true)}},
         {},
         {},
         {},
         {"2026-1: Master |", "2026-2: Override |"},
         0},
        {"--from and --to keep earlier placements outside them",
         {{occurrence("a", 2, JAN, "A2")}},
         {stored("a", 1, Date{2025, 12, 31}), stored("a", 1, JAN), stored("a", 1, Date{2026, 3, 1})},
         Date{2026, 1, 1},
         Date{2026, 2, 28},
         {"2026-1: A2 | 1"},
         0},
    };
    for (const Case& c : cases) {
        // The plan has to come out the same whether the occurrences stay together in a buffer of 1
        // MiB or each one spills to the temporary file.
        for (std::size_t buffer : {std::size_t{1} << 20, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (buffer == 1 ? ", spooled" : ""));
            Planned plan = planned(c.files, c.store, c.from, c.to, buffer);
            EXPECT_EQ(plan.months, c.expected);
            EXPECT_EQ(plan.unchanged, c.unchanged);
        }
    }
}

// All-day events and those outside the day's hours take the first free slot. Placed in time order,
// Early at 07:00 would take 08:00 from First, which has that half-hour as its own; so they wait
// until the events with a half-hour are in.
TEST(ImportPlan, ADaysEventsWithAHalfHourOfTheirOwnArePlacedFirst) {
    auto at = [](int day, bool allDay, int hour, int minute, const char* summary) {
        Occurrence o;
        o.start = EventStart{Date{2026, 1, day}, allDay, ClockTime{hour, minute}};
        o.summary = summary;
        return o;
    };
    // The file's order is mixed so that it cannot account for the result. 18:59 still belongs to
    // the half-hour from 18:30, so Late comes second; 07:00 and 20:00 belong to none and follow
    // the all-day Holiday. NextDay has a half-hour too, but the 15th is finished before the 16th
    // begins.
    std::vector<Occurrence> file{at(16, false, 9, 0, "NextDay"), at(15, false, 20, 0, "Evening"),
                                 at(15, false, 7, 0, "Early"),   at(15, true, 0, 0, "Holiday"),
                                 at(15, false, 18, 59, "Late"),  at(15, false, 8, 0, "First")};
    EXPECT_EQ(planned({file}, {}, {}, {}, std::size_t{1} << 20).months,
              (std::vector<std::string>{"2026-1: First Late Holiday Early Evening NextDay |"}));
}

}  // namespace
}  // namespace varnolik::ical
