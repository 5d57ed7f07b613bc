// Planning an import from the versions the files give and the store knows.
#include "ical/import_plan.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "appointments/placement.h"

namespace varnolik::ical {

namespace {

using Versions = std::map<std::string, EventVersion>;

void keepLatest(Versions& versions, const std::string& uid, const EventVersion& version) {
    auto [at, fresh] = versions.try_emplace(uid, version);
    if (!fresh && at->second < version) at->second = version;
}

// UIDs the files hold a later copy of than the store knows, and an earlier one.
struct Newness {
    std::set<std::string> updated;
    std::set<std::string> older;
};

Newness compare(const Versions& inFiles, const std::vector<UidRecord>& stored) {
    Versions known;  // the latest version the directory placed of each UID
    for (const UidRecord& r : stored) keepLatest(known, r.uid, r.version);
    Newness newness;
    for (const auto& [uid, version] : inFiles) {
        auto found = known.find(uid);
        if (found == known.end()) continue;
        if (found->second < version) newness.updated.insert(uid);
        if (version < found->second) newness.older.insert(uid);
    }
    return newness;
}

// Within a day, the events with a slot of their own first, so that those looking for a free
// slot cannot take it from them; then all-day events, then the rest by time.
void sortForPlacing(std::vector<const Occurrence*>& occurrences) {
    auto order = [](const EventStart& s) {
        int kind = s.allDay ? 1 : ownHalfHour(s) != 0 ? 0 : 2;
        return std::tuple(s.date, kind, s.allDay ? 0 : minutesOf(s.time));
    };
    std::stable_sort(occurrences.begin(), occurrences.end(), [&](const Occurrence* a, const Occurrence* b) {
        return order(a->start) < order(b->start);
    });
}

// The versions of one file taken into those of all: the first file's map is taken whole.
void takeVersions(Versions& into, Versions& from) {
    if (into.empty()) {
        into.swap(from);
    } else {
        for (const auto& [uid, version] : from) keepLatest(into, uid, version);
    }
    Versions().swap(from);
}

}  // namespace

ImportPlan planImport(const std::vector<ParsedFile*>& files, const std::vector<UidRecord>& stored,
                      const std::optional<Date>& from, const std::optional<Date>& to) {
    ImportPlan plan;
    Versions masterVersions;
    for (ParsedFile* file : files) {
        takeVersions(plan.versions, file->versions);
        takeVersions(masterVersions, file->masterVersions);
    }
    Newness newness = compare(plan.versions, stored);

    for (const ParsedFile* file : files) {
        for (const Occurrence& o : file->occurrences) {
            if (!o.uid.empty() && newness.older.count(o.uid) != 0) {
                ++plan.unchanged;  // the calendar holds a later copy of this event
                continue;
            }
            if (!o.uid.empty() && !o.fromOverride) {
                auto latest = masterVersions.find(o.uid);
                if (latest != masterVersions.end() && o.version < latest->second) {
                    ++plan.unchanged;  // a later copy of the event comes in with these files
                    continue;
                }
            }
            plan.months[monthOf(o.start.date)].occurrences.push_back(&o);
        }
    }
    Versions().swap(masterVersions);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const UidRecord& r = stored[i];
        if (newness.updated.count(r.uid) == 0) continue;
        if (from && r.date < *from) continue;
        if (to && *to < r.date) continue;
        plan.months[monthOf(r.date)].removals.push_back(i);
    }
    for (auto& [month, work] : plan.months) sortForPlacing(work.occurrences);
    return plan;
}

}  // namespace varnolik::ical
