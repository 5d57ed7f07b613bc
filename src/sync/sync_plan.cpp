// The comparison runs in three steps, in this order: the events linked at the last run (each
// changed on neither side, on one, or on both), then what is new in the vdir, then what is new
// in the calendar. A slot the steps fill is taken for the later ones, so a conflict's text put
// into a free slot is sent to the vdir as an event of its own by the last step.
//
// The calendar's own event of a slot is at the start its text gives ("19:30 Dinner" at 19:30),
// its SUMMARY the rest: its link keeps that start's words as its prefix, so an event written
// before its start was read so (prefix empty, text "19:30 ...") is written again once, whole.
#include "sync/sync_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace varnolik::sync {

namespace {

constexpr auto SLOT_WIDTH = static_cast<std::size_t>(SLOT_TEXT_WIDTH);
constexpr std::string_view CONFLICT_PREFIX = "Conflict: ";
// The signature the state keeps for a file to be read again by the next run: no file has it.
constexpr Signature LOOK_AGAIN{};

// The words of the text's start that the calendar's own event leaves out of its SUMMARY.
std::string ownPrefix(const SlotRef& at, const std::string& text) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return text.substr(0, std::min(appointmentStart(at.halfHour, bytes).textFrom, text.size()));
}

using EventKey = std::pair<std::string, std::string>;  // UID, recurrence id

// What a link that is not a whole event of its own stands for, in a report: an occurrence of a
// series, or a later day of an event over several days (a copy of its first day).
std::string partOfEvent(const Link& link) {
    return isLaterDayId(link.recurrenceId) ? "a later day of an event over several days"
                                           : "an occurrence of a series";
}

// UIDs of one directory share a long head, so the lookups hash rather than compare.
struct EventKeyHash {
    std::size_t operator()(const EventKey& key) const {
        return std::hash<std::string>{}(key.first) * 31 + std::hash<std::string>{}(key.second);
    }
};

// A UID for the vdir's version of an event kept apart: the same for the same event and text.
std::string copyUid(std::string_view uid, std::string_view text) {
    auto fnv = [](std::string_view first, std::string_view second) {
        std::uint64_t hash = 14695981039346656037ull;
        for (std::string_view part : {first, std::string_view("\0", 1), second}) {
            for (unsigned char c : part) {
                hash ^= c;
                hash *= 1099511628211ull;
            }
        }
        return hash;
    };
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(fnv(uid, text)),
                  static_cast<unsigned long long>(fnv(text, uid)));
    return "varnolik-copy-" + std::string(hex);
}

class Planner {
public:
    Planner(const SyncState& last, bool firstRun, const CalendarSlots& calendar,
            const std::vector<VdirFile>& vdir, const OwnUid& ownUid)
        : last_(last), firstRun_(firstRun), before_(calendar), slots_(calendar), ownUid_(ownUid) {
        for (const VdirFile& file : vdir) {
            files_[file.name] = &file;
            usedUids_.insert(file.uid);
            // A new event's file is named after its UID: a file of that name holding another
            // event would be written over.
            if (file.name.ends_with(".ics")) usedUids_.insert(file.name.substr(0, file.name.size() - 4));
        }
        for (const Link& link : last.links) {
            usedUids_.insert(link.uid);
            linkedBefore_.insert(link.at);
        }
        plan_.vdirItems = static_cast<int>(vdir.size());
        plan_.heldEvents = static_cast<int>(last.files.size());
    }

    SyncPlan run(const std::vector<VdirFile>& vdir) {
        std::unordered_map<std::string, std::string> keepers = keeperOfEachUid(vdir);
        for (const Link& link : last_.links) followLink(link);
        for (const VdirFile& file : vdir) {
            bool changed = changedSinceLastRun(file);
            if (!changed && !file.readAgain) continue;
            if (auto keeper = keepers.find(file.uid);
                keeper != keepers.end() && keeper->second != file.name) {
                if (changed) {
                    report({}, "",
                           file.name + ": holds the UID " + file.uid + " as " + keeper->second +
                               " does: left alone");
                    plan_.partial = true;
                }
                continue;
            }
            for (const std::string& problem : changed ? file.problems : std::vector<std::string>{}) {
                report({}, "", file.name + ": " + problem + ": left in the vdir");
                plan_.partial = true;
            }
            for (const VdirEvent& event : file.events) {
                if (consumed_.count({file.uid, event.recurrenceId})) continue;
                placeFromVdir(file, event, "added in the vdir: put in");
            }
        }
        for (const VdirFile& file : vdir) {
            if (!file.others.empty() && changedSinceLastRun(file)) settleOthers(file);
        }
        for (const auto& [at, text] : slots_) {
            if (!linkedSlots_.count(at)) addToVdir(at, text);
        }
        finish(vdir);
        plan_.goneEvents = static_cast<int>(goneUids_.size());
        return std::move(plan_);
    }

private:
    // Of two files or more with one UID (a copy of a file under another name), the one that
    // stands for the event: the one a link of the last run names, else the one named after the
    // UID, else the first by name. The others are left alone.
    std::unordered_map<std::string, std::string> keeperOfEachUid(const std::vector<VdirFile>& vdir) const {
        std::unordered_map<std::string, std::vector<const VdirFile*>> byUid;
        for (const VdirFile& file : vdir) byUid[file.uid].push_back(&file);
        std::unordered_map<std::string, std::string> keepers;
        for (const auto& [uid, files] : byUid) {
            if (files.size() < 2) continue;
            auto rank = [&](const VdirFile* f) {
                bool linked = std::any_of(last_.links.begin(), last_.links.end(),
                                          [&](const Link& l) { return l.uid == uid && l.file == f->name; });
                return std::tuple(!linked, f->name != uid + ".ics", f->name);
            };
            const VdirFile* keeper =
                *std::min_element(files.begin(), files.end(),
                                  [&](const VdirFile* a, const VdirFile* b) { return rank(a) < rank(b); });
            keepers[uid] = keeper->name;
        }
        return keepers;
    }

    bool lookedAtAgain(const std::string& name) const {
        auto known = last_.files.find(name);
        return known != last_.files.end() && known->second == LOOK_AGAIN;
    }

    bool changedSinceLastRun(const VdirFile& file) const {
        auto known = last_.files.find(file.name);
        return known == last_.files.end() || !sameFile(known->second, file.signature);
    }

    std::optional<std::string> textAt(const SlotRef& at) const {
        auto found = slots_.find(at);
        if (found == slots_.end()) return std::nullopt;
        return found->second;
    }

    void report(const SlotRef& at, const std::string& text, std::string what, std::string whole = {}) {
        plan_.reports.push_back({at, text, std::move(what), std::move(whole)});
    }

    void keep(Link link) {
        linkedSlots_.insert(link.at);
        consumed_.insert({link.uid, link.recurrenceId});
        plan_.next.links.push_back(std::move(link));
    }

    // A slot of the day that holds the text and stands for no event of the last run.
    std::optional<SlotRef> copyLeftIn(const Date& day, const std::string& text) const {
        for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
            SlotRef at{day, slot};
            auto found = before_.find(at);
            if (found != before_.end() && found->second == text && !linkedBefore_.count(at)) return at;
        }
        return std::nullopt;
    }

    std::optional<SlotRef> firstFree(const Date& day) const {
        for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
            SlotRef at{day, slot};
            if (!slots_.count(at)) return at;
        }
        return std::nullopt;
    }

    std::string freshUid(const SlotRef& at) {
        for (int attempt = 0;; ++attempt) {
            std::string uid = ownUid_(at, attempt);
            if (usedUids_.insert(uid).second) return uid;
        }
    }

    // The calendar's text goes to the event: only its SUMMARY changes, without what the placing
    // rules put before it, so that the event keeps its time, length, place and alarms.
    // The calendar's own event is written again whole when its start moved.
    void sendText(Link& link, const std::string& text) {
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
    static bool overridable(const Link& link) {
        return !link.recurrenceId.empty() && !isLaterDayId(link.recurrenceId) &&
               std::all_of(link.recurrenceId.begin(), link.recurrenceId.end(),
                           [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    }

    // An occurrence's new text goes to its series' file as an override of that occurrence alone.
    void sendOverride(const Link& link, const std::string& text) {
        std::string summary = text;
        if (!link.prefix.empty() && summary.starts_with(link.prefix)) summary.erase(0, link.prefix.size());
        plan_.vdir.push_back({VdirWrite::Kind::Override, link.file, link.uid, link.at, summary, link.prefix,
                              link.recurrenceId});
    }

    static bool samePlace(const VdirEvent& event, const Link& link) {
        if (event.text != link.text) return false;
        SlotRef own = ownSlot(event);
        return own.halfHour == 0 ? own.date == link.at.date : own == link.at;
    }

    const VdirEvent* eventOf(const VdirFile& file, const Link& link) const {
        if (file.uid != link.uid) return nullptr;
        for (const VdirEvent& event : file.events) {
            if (event.recurrenceId == link.recurrenceId) return &event;
        }
        return nullptr;
    }

    static bool beyondExpansion(const VdirFile& file, const SlotRef& at) {
        if (!file.expanded) return false;
        return at.date < file.expanded->from || file.expanded->to < at.date;
    }

    void erase(const SlotRef& at) {
        slots_.erase(at);
        ++plan_.erasures;
    }

    void followLink(Link link) {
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
    void followCalendar(Link link, const std::optional<std::string>& now, bool calendarChanged) {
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
    void followVdir(Link link, const VdirFile& file, const VdirEvent& event,
                    const std::optional<std::string>& now, bool calendarChanged) {
        if (!calendarChanged) {
            if (now) slots_.erase(link.at);  // a move or a new text, not a deletion
            if (!placeFromVdir(file, event, "changed in the vdir: changed", true) && now)
                report(link.at, *now, "moved in the vdir: taken out of this slot");
            return;
        }
        if (!now) {
            // Moved on both sides to the same place: nothing is put back, nothing to say.
            std::size_t said = plan_.reports.size();
            placeFromVdir(file, event, "erased in the calendar but changed in the vdir: put back");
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

    static std::string summaryOf(const std::string& text, const std::string& prefix) {
        return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
    }

    // The vdir moved the event and left its words, the calendar changed its words in its slot:
    // not a conflict. The calendar's words go to the event, and the slot moves with it.
    bool movedAloneInVdir(const Link& link, const VdirFile& file, const VdirEvent& event,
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

    // What the plan's calendar holds on the event's day, as the placing rule sees it: a slot
    // already standing for an event is taken, as is one with other text.
    DayView dayFor(const VdirEvent& event, const std::string& text) const {
        DayView view{};
        for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
            SlotRef at{event.start.date, slot};
            std::optional<std::string> there = textAt(at);
            view[static_cast<std::size_t>(slot)] = !there ? DaySlot::Free
                                                   : *there == text && !linkedSlots_.count(at)
                                                       ? DaySlot::Holds
                                                       : DaySlot::Taken;
        }
        return view;
    }
    DayView dayFor(const VdirEvent& event) const { return dayFor(event, event.text); }

    // The other texts a conflict settled by vdirsyncer left in the file become "Conflict: "
    // copies, each placed where its own start puts it (the day's first free slot when that
    // half-hour is taken), or kept as an event of its own in the vdir when the day is full. The
    // copy's UID comes from the text, so a copy another machine already made is that one.
    void settleOthers(const VdirFile& file) {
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
                report(
                    ownSlot(event), event.text,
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
    bool typedSinceLastRun(const SlotRef& at) const {
        if (firstRun_ || linkedBefore_.count(at) || linkedSlots_.count(at)) return false;
        auto was = before_.find(at);
        return was != before_.end() && textAt(at) == was->second;
    }

    // The vdir's event reached the server before the text typed into its half-hour: the event
    // takes the half-hour, and the typed text goes into a free slot of the day as a conflict.
    bool giveWay(const SlotRef& at) {
        if (!typedSinceLastRun(at)) return false;
        std::string typed = slots_.at(at);
        std::string conflict = std::string(CONFLICT_PREFIX) + typed;
        if (conflict.size() > SLOT_WIDTH) conflict.resize(SLOT_WIDTH);
        std::optional<SlotRef> free = copyLeftIn(at.date, conflict);
        if (!free) free = firstFree(at.date);
        if (!free) return false;
        slots_.erase(at);
        slots_[*free] = conflict;
        report(*free, typed,
               "typed in the calendar where an event of the vdir came in: put in as a conflict");
        plan_.partial = true;
        return true;
    }

    // Whether the event found a slot. An event moved in the vdir that finds none for want of room
    // has left its old slot: its file is looked at again by every run until it comes in. Any
    // other is reported once, and stays in the vdir.
    bool placeFromVdir(const VdirFile& file, const VdirEvent& event, std::string what, bool moved = false) {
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

    void addToVdir(const SlotRef& at, const std::string& text) {
        std::string uid = freshUid(at);
        std::string name = uid + ".ics";
        plan_.vdir.push_back({VdirWrite::Kind::Own, name, uid, at, text});
        report(at, text, "typed in the calendar: added to the vdir");
        keep(Link{uid, "", name, at, text, false, ownPrefix(at, text)});
    }

    void finish(const std::vector<VdirFile>& vdir) {
        for (const VdirFile& file : vdir) {
            if (removed_.count(file.name)) continue;
            if (unplaced_.count(file.name)) {
                plan_.lookAgain = true;
                plan_.next.files[file.name] = LOOK_AGAIN;
            } else {
                plan_.next.files[file.name] = file.signature;
            }
            if (!file.name.ends_with(".ics") || file.uid + ".ics" != file.name)
                plan_.next.otherUids[file.name] = file.uid;
            if (file.series) plan_.next.seriesFiles.insert(file.name);
        }
        for (const Link& link : plan_.next.links) {
            if (!link.recurrenceId.empty()) plan_.next.seriesFiles.insert(link.file);
        }
        // An erased occurrence is remembered as long as its series is in the vdir.
        if (!last_.erasedOccurrences.empty()) {
            std::set<std::string> inVdir = usedUidsInVdir();
            for (const EventKey& key : last_.erasedOccurrences) {
                if (inVdir.count(key.first)) plan_.next.erasedOccurrences.insert(key);
            }
        }
        for (const auto& [at, text] : slots_) {
            auto was = before_.find(at);
            if (was == before_.end() || was->second != text) plan_.calendar.push_back({at, text});
        }
        for (const auto& [at, text] : before_) {
            if (!slots_.count(at)) plan_.calendar.push_back({at, ""});
        }
    }

    std::set<std::string> usedUidsInVdir() const {
        std::set<std::string> uids;
        for (const auto& [name, file] : files_) {
            if (!removed_.count(name)) uids.insert(file->uid);
        }
        return uids;
    }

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

}  // namespace

SyncPlan planSync(const std::optional<SyncState>& last, const CalendarSlots& calendar,
                  const std::vector<VdirFile>& vdir, const OwnUid& ownUid) {
    static const SyncState none;
    return Planner(last ? *last : none, !last, calendar, vdir, ownUid).run(vdir);
}

}  // namespace varnolik::sync
