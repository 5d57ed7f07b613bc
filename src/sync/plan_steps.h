// The planner's steps, shared by the files that hold them: the links of the last run
// (plan_links.cpp), what is new on either side (plan_new.cpp), and the whole run with the
// lookups every step uses (sync_plan.cpp). Internal to the plan.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sync/sync_plan.h"

namespace varnolik::sync::plan_steps {

inline constexpr auto SLOT_WIDTH = static_cast<std::size_t>(SLOT_TEXT_WIDTH);
inline constexpr std::string_view CONFLICT_PREFIX = "Conflict: ";
// The signature the state keeps for a file to be read again by the next run: no file has it.
inline constexpr Signature LOOK_AGAIN{};

// The words of the text's start that the calendar's own event leaves out of its SUMMARY.
std::string ownPrefix(const SlotRef& at, const std::string& text);

using EventKey = std::pair<std::string, std::string>;  // UID, recurrence id

// What a link that is not a whole event of its own stands for, in a report: an occurrence of a
// series, or a later day of an event over several days (a copy of its first day).
std::string partOfEvent(const Link& link);

// UIDs of one directory share a long head, so the lookups hash rather than compare.
struct EventKeyHash {
    std::size_t operator()(const EventKey& key) const {
        return std::hash<std::string>{}(key.first) * 31 + std::hash<std::string>{}(key.second);
    }
};

// A UID for the vdir's version of an event kept apart: the same for the same event and text.
std::string copyUid(std::string_view uid, std::string_view text);

class Planner {
public:
    Planner(const SyncState& last, bool firstRun, const CalendarSlots& calendar,
            const std::vector<VdirFile>& vdir, const OwnUid& ownUid);

    SyncPlan run(const std::vector<VdirFile>& vdir);

private:
    // The lookups and bookkeeping every step uses (sync_plan.cpp).
    std::unordered_map<std::string, std::string> keeperOfEachUid(const std::vector<VdirFile>& vdir) const;
    bool lookedAtAgain(const std::string& name) const;
    bool changedSinceLastRun(const VdirFile& file) const;
    std::optional<std::string> textAt(const SlotRef& at) const;
    void report(const SlotRef& at, const std::string& text, std::string what, std::string whole = {});
    void keep(Link link);
    std::optional<SlotRef> copyLeftIn(const Date& day, const std::string& text) const;
    std::optional<SlotRef> firstFree(const Date& day) const;
    std::string freshUid(const SlotRef& at);
    DayView dayFor(const VdirEvent& event, const std::string& text) const;
    DayView dayFor(const VdirEvent& event) const { return dayFor(event, event.text); }
    void finish(const std::vector<VdirFile>& vdir);
    std::set<std::string> usedUidsInVdir() const;

    // The events linked at the last run, each changed on neither side, on one, or on both
    // (plan_links.cpp).
    void sendText(Link& link, const std::string& text);
    static bool overridable(const Link& link);
    void sendOverride(const Link& link, const std::string& text);
    static bool samePlace(const VdirEvent& event, const Link& link);
    const VdirEvent* eventOf(const VdirFile& file, const Link& link) const;
    static bool beyondExpansion(const VdirFile& file, const SlotRef& at);
    void erase(const SlotRef& at);
    void followLink(Link link);
    void followCalendar(Link link, const std::optional<std::string>& now, bool calendarChanged);
    void followVdir(Link link, const VdirFile& file, const VdirEvent& event,
                    const std::optional<std::string>& now, bool calendarChanged);
    static std::string summaryOf(const std::string& text, const std::string& prefix);
    bool movedAloneInVdir(const Link& link, const VdirFile& file, const VdirEvent& event,
                          const std::string& now);
    bool movedWithItsWords(const Link& link, const VdirFile& file, const VdirEvent& event);

    // What is new in the vdir or in the calendar (plan_new.cpp).
    void settleOthers(const VdirFile& file);
    bool typedSinceLastRun(const SlotRef& at) const;
    bool giveWay(const SlotRef& at);
    bool placeFromVdir(const VdirFile& file, const VdirEvent& event, std::string what, bool moved = false);
    void addToVdir(const SlotRef& at, const std::string& text);

    const SyncState& last_;
    const bool firstRun_;
    const CalendarSlots& before_;
    CalendarSlots slots_;  // the calendar as the plan leaves it
    const OwnUid& ownUid_;
    std::unordered_map<std::string, const VdirFile*> files_;
    std::unordered_set<std::string> usedUids_;
    std::unordered_set<EventKey, EventKeyHash> consumed_;
    std::set<SlotRef> linkedSlots_;
    std::set<SlotRef> linkedBefore_;  // the slots the last run's links stand in
    std::set<std::string> goneUids_;
    std::set<std::string> removed_;
    std::set<std::string> unplaced_;  // files with an event that found no room
    SyncPlan plan_;
};

}  // namespace varnolik::sync::plan_steps
