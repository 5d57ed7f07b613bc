// Planning an import from the versions the files give and the store knows.
#include "ical/import_plan.h"

#include <algorithm>
#include <tuple>

#include "appointments/placement.h"

namespace varnolik::ical {

namespace {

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

// Whether `a` knows a later version of `uid` than `b`, which knows one too.
bool later(const VersionTable& a, const VersionTable& b, const std::string& uid) {
    std::optional<EventVersion> inA = a.latest(uid);
    if (!inA) return false;
    std::optional<EventVersion> inB = b.latest(uid);
    return inB && *inB < *inA;
}

}  // namespace

ImportPlan::ImportPlan(OccurrenceSpool& spool, const VersionTable& versions,
                       const std::vector<UidRecord>& stored, const std::optional<Date>& from,
                       const std::optional<Date>& to)
    : spool_(spool), versions_(versions) {
    // The latest version the directory placed of each UID, against the files'.
    for (const UidRecord& r : stored) known_.note(r.uid, r.version, true);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const UidRecord& r = stored[i];
        if (!later(versions_, known_, r.uid)) continue;
        if (from && r.date < *from) continue;
        if (to && *to < r.date) continue;
        removals_[monthOf(r.date)].push_back(i);
    }
}

bool ImportPlan::wanted(const Occurrence& o) const {
    if (o.uid.empty()) return true;
    // The calendar holds a later copy of this event.
    if (later(known_, versions_, o.uid)) return false;
    if (!o.fromOverride) {
        // A later copy of the event comes in with these files.
        std::optional<EventVersion> latest = versions_.latestMaster(o.uid);
        if (latest && o.version < *latest) return false;
    }
    return true;
}

bool ImportPlan::forEachMonth(const std::function<bool(Month, const MonthWork&)>& each) {
    auto removalsUntil = removals_.begin();
    bool stopped = false;
    // The months before `month` that have only placements to take out.
    auto removalsBefore = [&](const std::optional<Month>& month) {
        for (; !stopped && removalsUntil != removals_.end() && (!month || removalsUntil->first < *month);
             ++removalsUntil) {
            MonthWork work;
            work.removals = removalsUntil->second;
            stopped = !each(removalsUntil->first, work);
        }
    };
    bool read = spool_.forEachMonth([&](Month month, std::vector<Occurrence>& occurrences) {
        removalsBefore(month);
        if (stopped) return false;
        MonthWork work;
        for (const Occurrence& o : occurrences) {
            if (wanted(o))
                work.occurrences.push_back(&o);
            else
                ++unchanged_;
        }
        if (removalsUntil != removals_.end() && removalsUntil->first == month) {
            work.removals = removalsUntil->second;
            ++removalsUntil;
        }
        if (work.occurrences.empty() && work.removals.empty()) return true;
        sortForPlacing(work.occurrences);
        stopped = !each(month, work);
        return !stopped;
    });
    if (!read) return false;
    removalsBefore(std::nullopt);
    return true;
}

}  // namespace varnolik::ical
