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
#include <utility>
#include <vector>

#include "sync/plan_steps.h"

namespace varnolik::sync {

namespace plan_steps {

std::string ownPrefix(const SlotRef& at, const std::string& text) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return text.substr(0, std::min(appointmentStart(at.halfHour, bytes).textFrom, text.size()));
}

std::string partOfEvent(const Link& link) {
    return isLaterDayId(link.recurrenceId) ? "a later day of an event over several days"
                                           : "an occurrence of a series";
}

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

Planner::Planner(const SyncState& last, bool firstRun, const CalendarSlots& calendar,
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

SyncPlan Planner::run(const std::vector<VdirFile>& vdir) {
    std::unordered_map<std::string, std::string> keepers = keeperOfEachUid(vdir);
    for (const Link& link : last_.links) followLink(link);
    for (const VdirFile& file : vdir) {
        bool changed = changedSinceLastRun(file);
        if (!changed && !file.readAgain) continue;
        if (auto keeper = keepers.find(file.uid); keeper != keepers.end() && keeper->second != file.name) {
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

// Of two files or more with one UID (a copy of a file under another name), the one that
// stands for the event: the one a link of the last run names, else the one named after the
// UID, else the first by name. The others are left alone.
std::unordered_map<std::string, std::string> Planner::keeperOfEachUid(
    const std::vector<VdirFile>& vdir) const {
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

bool Planner::lookedAtAgain(const std::string& name) const {
    auto known = last_.files.find(name);
    return known != last_.files.end() && known->second == LOOK_AGAIN;
}

bool Planner::changedSinceLastRun(const VdirFile& file) const {
    auto known = last_.files.find(file.name);
    return known == last_.files.end() || !sameFile(known->second, file.signature);
}

std::optional<std::string> Planner::textAt(const SlotRef& at) const {
    auto found = slots_.find(at);
    if (found == slots_.end()) return std::nullopt;
    return found->second;
}

void Planner::report(const SlotRef& at, const std::string& text, std::string what, std::string whole) {
    plan_.reports.push_back({at, text, std::move(what), std::move(whole)});
}

void Planner::keep(Link link) {
    linkedSlots_.insert(link.at);
    consumed_.insert({link.uid, link.recurrenceId});
    plan_.next.links.push_back(std::move(link));
}

// A slot of the day that holds the text and stands for no event of the last run.
std::optional<SlotRef> Planner::copyLeftIn(const Date& day, const std::string& text) const {
    for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
        SlotRef at{day, slot};
        auto found = before_.find(at);
        if (found != before_.end() && found->second == text && !linkedBefore_.count(at)) return at;
    }
    return std::nullopt;
}

std::optional<SlotRef> Planner::firstFree(const Date& day) const {
    for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
        SlotRef at{day, slot};
        if (!slots_.count(at)) return at;
    }
    return std::nullopt;
}

std::string Planner::freshUid(const SlotRef& at) {
    for (int attempt = 0;; ++attempt) {
        std::string uid = ownUid_(at, attempt);
        if (usedUids_.insert(uid).second) return uid;
    }
}

// What the plan's calendar holds on the event's day, as the placing rule sees it: a slot
// already standing for an event is taken, as is one with other text.
DayView Planner::dayFor(const VdirEvent& event, const std::string& text) const {
    DayView view{};
    for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
        SlotRef at{event.start.date, slot};
        std::optional<std::string> there = textAt(at);
        view[static_cast<std::size_t>(slot)] = !there                                      ? DaySlot::Free
                                               : *there == text && !linkedSlots_.count(at) ? DaySlot::Holds
                                                                                           : DaySlot::Taken;
    }
    return view;
}

void Planner::finish(const std::vector<VdirFile>& vdir) {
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

std::set<std::string> Planner::usedUidsInVdir() const {
    std::set<std::string> uids;
    for (const auto& [name, file] : files_) {
        if (!removed_.count(name)) uids.insert(file->uid);
    }
    return uids;
}

}  // namespace plan_steps

SyncPlan planSync(const std::optional<SyncState>& last, const CalendarSlots& calendar,
                  const std::vector<VdirFile>& vdir, const OwnUid& ownUid) {
    static const SyncState none;
    return plan_steps::Planner(last ? *last : none, !last, calendar, vdir, ownUid).run(vdir);
}

}  // namespace varnolik::sync
