// The later steps of the plan: what is new in the vdir (events, and the other texts of a conflict
// vdirsyncer settled), then what is new in the calendar.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "sync/plan_steps.h"

namespace varnolik::sync::plan_steps {

// The other texts a conflict settled by vdirsyncer left in the file become "Conflict: "
// copies, each placed where its own start puts it (the day's first free slot when that
// half-hour is taken), or kept as an event of its own in the vdir when the day is full. The
// copy's UID comes from the text, so a copy another machine already made is that one.
void Planner::settleOthers(const VdirFile& file) {
    for (const OtherText& other : file.others) {
        const VdirEvent& event = other.event;
        bool asChosen = std::any_of(file.events.begin(), file.events.end(), [&](const VdirEvent& e) {
            return e.text == event.text && ownSlot(e) == ownSlot(event);
        });
        if (asChosen || !usedUids_.insert(other.uid).second) continue;
        plan_.partial = true;
        std::string conflict = std::string(CONFLICT_PREFIX) + event.text;
        if (conflict.size() > SLOT_WIDTH) conflict.resize(SLOT_WIDTH);
        Placement placed = placeEvent(event.start, dayFor(event, conflict));
        if (placed.outcome == Placement::Outcome::Taken) {
            // A run stopped after it wrote the month file left the copy in a slot of its own.
            std::optional<SlotRef> free = copyLeftIn(event.start.date, conflict);
            if (!free) free = firstFree(event.start.date);
            placed.outcome = free ? Placement::Outcome::Placed : Placement::Outcome::DayFull;
            if (free) placed.at = *free;
        }
        if (placed.outcome != Placement::Outcome::Placed) {
            plan_.vdir.push_back({VdirWrite::Kind::Other, file.name, other.uid, {}, ""});
            report(ownSlot(event), event.text,
                   "changed on both sides and the day is full: the other text kept in the vdir under UID " +
                       other.uid,
                   event.summary);
            continue;
        }
        slots_[placed.at] = conflict;
        std::string name = other.uid + ".ics";
        plan_.vdir.push_back({VdirWrite::Kind::Own, name, other.uid, placed.at, conflict});
        keep(Link{other.uid, "", name, placed.at, conflict, false, ownPrefix(placed.at, conflict)});
        report(placed.at, event.text, "changed on both sides: the other text put in as a conflict",
               event.summary);
    }
    if (!removed_.count(file.name))
        plan_.vdir.push_back({VdirWrite::Kind::Settle, file.name, file.uid, {}, ""});
}

// A slot typed in the calendar since the last run, its text not yet in the vdir.
bool Planner::typedSinceLastRun(const SlotRef& at) const {
    if (firstRun_ || linkedBefore_.count(at) || linkedSlots_.count(at)) return false;
    auto was = before_.find(at);
    return was != before_.end() && textAt(at) == was->second;
}

// The vdir's event reached the server before the text typed into its half-hour: the event
// takes the half-hour, and the typed text goes into a free slot of the day as a conflict.
bool Planner::giveWay(const SlotRef& at) {
    if (!typedSinceLastRun(at)) return false;
    std::string typed = slots_.at(at);
    std::string conflict = std::string(CONFLICT_PREFIX) + typed;
    if (conflict.size() > SLOT_WIDTH) conflict.resize(SLOT_WIDTH);
    std::optional<SlotRef> free = copyLeftIn(at.date, conflict);
    if (!free) free = firstFree(at.date);
    if (!free) return false;
    slots_.erase(at);
    slots_[*free] = conflict;
    report(*free, typed, "typed in the calendar where an event of the vdir came in: put in as a conflict");
    plan_.partial = true;
    return true;
}

// Whether the event found a slot. An event moved in the vdir that finds none for want of room
// has left its old slot: its file is looked at again by every run until it comes in. Any
// other is reported once, and stays in the vdir.
bool Planner::placeFromVdir(const VdirFile& file, const VdirEvent& event, std::string what, bool moved) {
    EventKey key{file.uid, event.recurrenceId};
    consumed_.insert(key);
    if (last_.erasedOccurrences.count(key)) {
        plan_.next.erasedOccurrences.insert(key);
        return true;
    }
    Placement placed = placeEvent(event.start, dayFor(event));
    if (placed.outcome == Placement::Outcome::Taken && giveWay(placed.at))
        placed = placeEvent(event.start, dayFor(event));
    switch (placed.outcome) {
        case Placement::Outcome::Placed:
            break;
        case Placement::Outcome::Taken:
            report(placed.at, event.text, "not put in: the slot holds other text");
            plan_.partial = true;
            if (moved || lookedAtAgain(file.name)) unplaced_.insert(file.name);
            return false;
        case Placement::Outcome::DayFull:
            report(placed.at, event.text, "not put in: the day is full");
            plan_.partial = true;
            if (moved || lookedAtAgain(file.name)) unplaced_.insert(file.name);
            return false;
        case Placement::Outcome::OutsideCalendar:
            report({}, event.text, "not put in: a day the calendar does not have");
            plan_.partial = true;
            return false;
    }
    if (textAt(placed.at) != event.text) {
        slots_[placed.at] = event.text;
        if (event.losses.empty()) {
            report(placed.at, event.text, std::move(what));
        } else {
            // As import says it: the slot holds less than the event's SUMMARY.
            report(placed.at, event.text, what + ", " + event.losses, event.summary);
            plan_.partial = true;
        }
    }
    keep(Link{file.uid, event.recurrenceId, file.name, placed.at, event.text, true, event.prefix});
    return true;
}

void Planner::addToVdir(const SlotRef& at, const std::string& text) {
    std::string uid = freshUid(at);
    std::string name = uid + ".ics";
    plan_.vdir.push_back({VdirWrite::Kind::Own, name, uid, at, text});
    report(at, text, "typed in the calendar: added to the vdir");
    keep(Link{uid, "", name, at, text, false, ownPrefix(at, text)});
}

}  // namespace varnolik::sync::plan_steps
