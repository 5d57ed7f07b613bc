// The first step of the plan: each event linked at the last run, changed on neither side, on
// one, or on both.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "sync/plan_steps.h"

namespace varnolik::sync::plan_steps {

// The calendar's text goes to the event: only its SUMMARY changes, without what the placing
// rules put before it, so that the event keeps its time, length, place and alarms.
// The calendar's own event is written again whole when its start moved.
void Planner::sendText(Link& link, const std::string& text) {
    if (!link.fromVdir) {
        std::string prefix = ownPrefix(link.at, text);
        if (prefix != link.prefix) {
            plan_.vdir.push_back({VdirWrite::Kind::Own, link.file, link.uid, link.at, text});
            link.prefix = std::move(prefix);
            return;
        }
    }
    std::string summary = text;
    if (!link.prefix.empty() && summary.starts_with(link.prefix)) summary.erase(0, link.prefix.size());
    plan_.vdir.push_back({VdirWrite::Kind::Summary, link.file, link.uid, link.at, summary, link.prefix});
}

// An occurrence of a series, by the instant it starts at: not a later day of an event over
// several days, nor one given by an override that replaces no instant.
bool Planner::overridable(const Link& link) {
    return !link.recurrenceId.empty() && !isLaterDayId(link.recurrenceId) &&
           std::all_of(link.recurrenceId.begin(), link.recurrenceId.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// An occurrence's new text goes to its series' file as an override of that occurrence alone.
void Planner::sendOverride(const Link& link, const std::string& text) {
    std::string summary = text;
    if (!link.prefix.empty() && summary.starts_with(link.prefix)) summary.erase(0, link.prefix.size());
    plan_.vdir.push_back(
        {VdirWrite::Kind::Override, link.file, link.uid, link.at, summary, link.prefix, link.recurrenceId});
}

bool Planner::samePlace(const VdirEvent& event, const Link& link) {
    if (event.text != link.text) return false;
    SlotRef own = ownSlot(event);
    return own.halfHour == 0 ? own.date == link.at.date : own == link.at;
}

const VdirEvent* Planner::eventOf(const VdirFile& file, const Link& link) const {
    if (file.uid != link.uid) return nullptr;
    for (const VdirEvent& event : file.events) {
        if (event.recurrenceId == link.recurrenceId) return &event;
    }
    return nullptr;
}

bool Planner::beyondExpansion(const VdirFile& file, const SlotRef& at) {
    if (!file.expanded) return false;
    return at.date < file.expanded->from || file.expanded->to < at.date;
}

void Planner::erase(const SlotRef& at) {
    slots_.erase(at);
    ++plan_.erasures;
}

void Planner::followLink(Link link) {
    auto fileEntry = files_.find(link.file);
    const VdirFile* file = fileEntry == files_.end() ? nullptr : fileEntry->second;
    std::optional<std::string> now = textAt(link.at);
    bool calendarChanged = now.value_or("") != link.text;
    const VdirEvent* event = nullptr;
    bool vdirGone = file == nullptr;
    if (file && changedSinceLastRun(*file)) {
        event = eventOf(*file, link);
        vdirGone = event == nullptr;
    }
    consumed_.insert({link.uid, link.recurrenceId});
    bool series = !link.recurrenceId.empty();
    // An occurrence the file was not expanded over this time (its date has dropped out of
    // the window) is still in the vdir, as it was.
    if (series && vdirGone && file != nullptr && (file->cutShort || beyondExpansion(*file, link.at)))
        vdirGone = false;

    if (vdirGone) {
        if (!calendarChanged && now) {
            erase(link.at);
            if (file == nullptr) goneUids_.insert(link.uid);
            report(link.at, link.text, "gone from the vdir: erased");
        } else if (now) {
            // Its text is new: the last step sends it to the vdir again as an event of its own.
            report(link.at, *now, "gone from the vdir but changed in the calendar: kept");
        }
        return;
    }
    if (event == nullptr || samePlace(*event, link)) {
        followCalendar(std::move(link), now, calendarChanged);
    } else {
        followVdir(std::move(link), *file, *event, now, calendarChanged);
    }
}

// The event is as the last run left it in the vdir: what the calendar did to its slot goes
// there.
void Planner::followCalendar(Link link, const std::optional<std::string>& now, bool calendarChanged) {
    bool series = !link.recurrenceId.empty();
    if (!calendarChanged && !link.fromVdir && now && ownPrefix(link.at, *now) != link.prefix) {
        // Written at its half-hour before its text's start was read: once more at that start.
        plan_.vdir.push_back({VdirWrite::Kind::Own, link.file, link.uid, link.at, *now});
        report(link.at, *now, "its start read from its text: rewritten in the vdir");
        link.prefix = ownPrefix(link.at, *now);
        keep(std::move(link));
    } else if (!calendarChanged) {
        keep(std::move(link));
    } else if (now && series && overridable(link)) {
        sendOverride(link, *now);
        report(link.at, *now, "an occurrence of a series, changed in the calendar: changed in the vdir");
        link.text = *now;
        keep(std::move(link));
    } else if (now && series) {
        report(link.at, *now, partOfEvent(link) + ", changed in the calendar: not sent");
        plan_.partial = true;
        link.text = *now;
        keep(std::move(link));
    } else if (now) {
        sendText(link, *now);
        report(link.at, *now, "changed in the calendar: changed in the vdir");
        link.text = *now;
        keep(std::move(link));
    } else if (series) {
        report(link.at, link.text, partOfEvent(link) + ", erased in the calendar: not sent");
        plan_.partial = true;
        plan_.next.erasedOccurrences.insert({link.uid, link.recurrenceId});
    } else {
        plan_.vdir.push_back({VdirWrite::Kind::Remove, link.file, link.uid, link.at, ""});
        ++plan_.removals;
        removed_.insert(link.file);
        report(link.at, link.text, "erased in the calendar: removed from the vdir");
    }
}

// The vdir changed this event.
void Planner::followVdir(Link link, const VdirFile& file, const VdirEvent& event,
                         const std::optional<std::string>& now, bool calendarChanged) {
    if (!calendarChanged) {
        if (now) slots_.erase(link.at);  // a move or a new text, not a deletion
        if (!placeFromVdir(file, event, "changed in the vdir: changed", true) && now)
            report(link.at, *now, "moved in the vdir: taken out of this slot");
        return;
    }
    if (!now) {
        if (movedWithItsWords(link, file, event)) return;
        // Moved on both sides to the same place: nothing is put back, nothing to say. One
        // that finds no room is looked at again, as a move in the vdir is.
        std::size_t said = plan_.reports.size();
        placeFromVdir(file, event, "erased in the calendar but changed in the vdir: put back", true);
        if (plan_.reports.size() != said) plan_.partial = true;
        return;
    }
    if (*now == event.text && (ownSlot(event).halfHour == 0 || ownSlot(event) == link.at)) {
        link.text = *now;
        link.prefix = event.prefix;
        keep(std::move(link));
        return;
    }
    if (movedAloneInVdir(link, file, event, *now)) return;
    // Changed on both sides: the calendar's text keeps its slot and goes to the vdir; the
    // vdir's text is put into a free slot of the day, or kept in the vdir.
    plan_.partial = true;
    if (overridable(link)) {
        sendOverride(link, *now);
    } else if (!link.recurrenceId.empty()) {
        report(link.at, *now, partOfEvent(link) + ", changed in the calendar: not sent");
    } else {
        sendText(link, *now);
    }
    SlotRef slot = link.at;
    link.text = *now;
    keep(std::move(link));
    std::string conflict = std::string(CONFLICT_PREFIX) + event.text;
    if (conflict.size() > SLOT_WIDTH) conflict.resize(SLOT_WIDTH);
    // A run stopped after it wrote the month file left the copy in a slot of its own: it is
    // that one, not a second.
    std::optional<SlotRef> free = copyLeftIn(slot.date, conflict);
    if (!free) free = firstFree(slot.date);
    if (free) {
        slots_[*free] = conflict;
        report(*free, event.text, "changed on both sides: the vdir's text put in as a conflict",
               event.summary);
    } else {
        // The copy's UID comes from the event's and the text: a run stopped after it wrote the
        // copy left it under that UID, and it is that one, not a second.
        std::string uid = copyUid(file.uid, event.text);
        if (usedUids_.insert(uid).second)
            plan_.vdir.push_back({VdirWrite::Kind::Copy, file.name, uid, slot, ""});
        report(slot, event.text,
               "changed on both sides and the day is full: the vdir's version kept under UID " + uid,
               event.summary);
    }
}

std::string Planner::summaryOf(const std::string& text, const std::string& prefix) {
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// The vdir moved the event and left its words, the calendar changed its words in its slot:
// not a conflict. The calendar's words go to the event, and the slot moves with it.
bool Planner::movedAloneInVdir(const Link& link, const VdirFile& file, const VdirEvent& event,
                               const std::string& now) {
    if (!link.recurrenceId.empty() || !now.starts_with(link.prefix)) return false;
    if (summaryOf(event.text, event.prefix) != summaryOf(link.text, link.prefix)) return false;
    std::string summary = now.substr(link.prefix.size());
    VdirEvent moved = event;
    moved.text = event.prefix + summary;
    if (moved.text.size() > SLOT_WIDTH) moved.text.resize(SLOT_WIDTH);
    slots_.erase(link.at);
    if (placeEvent(moved.start, dayFor(moved)).outcome != Placement::Outcome::Placed) {
        slots_[link.at] = now;
        return false;
    }
    placeFromVdir(file, moved, "moved in the vdir and changed in the calendar: moved, its text sent");
    plan_.vdir.push_back(
        {VdirWrite::Kind::Summary, file.name, file.uid, ownSlot(moved), summary, moved.prefix});
    return true;
}

// The vdir moved the event and left its words, and the calendar erased its slot and holds new
// words, typed since the last run, where the placing rule puts the event: as a run stopped after
// its month file took the slot along with the event, before the event got the calendar's words,
// leaves them. They are the calendar's change, and go to the event.
bool Planner::movedWithItsWords(const Link& link, const VdirFile& file, const VdirEvent& event) {
    if (!link.recurrenceId.empty()) return false;
    if (summaryOf(event.text, event.prefix) != summaryOf(link.text, link.prefix)) return false;
    for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
        SlotRef at{event.start.date, slot};
        if (!typedSinceLastRun(at)) continue;
        const std::string text = slots_.at(at);
        if (text == event.text || !text.starts_with(event.prefix)) continue;
        Placement placed = placeEvent(event.start, dayFor(event, text));
        if (placed.outcome != Placement::Outcome::Placed || placed.at != at) continue;
        report(at, text, "moved in the vdir and changed in the calendar: moved, its text sent");
        plan_.vdir.push_back({VdirWrite::Kind::Summary, file.name, file.uid, ownSlot(event),
                              text.substr(event.prefix.size()), event.prefix});
        keep(Link{file.uid, "", file.name, at, text, true, event.prefix});
        return true;
    }
    return false;
}

}  // namespace varnolik::sync::plan_steps
