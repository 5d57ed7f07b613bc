// The reader of one event at a time: a VEVENT with its calendar's zones read into the
// occurrences it places (each of a series', within the window and its bounds) and the problems
// it has, with the overrides of the file known beforehand.
#pragma once

#include <libical/ical.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "ical/import_event_facts.h"
#include "ical/import_events.h"

namespace varnolik::ical {

class EventReader {
public:
    EventReader(const ImportWindow& window, ParsedFile& out, EventSink& sink)
        : window_(window), out_(out), sink_(sink) {}

    // The occurrence of a series that an override of the same UID replaces.
    void addOverride(const std::string& uid, icalproperty* rid, icalcomponent* calendar);

    // An override with RANGE=THISANDFUTURE, which moves the later occurrences of its series too.
    // `e` stays while the series are read.
    void addFutureChange(icalcomponent* e, icalcomponent* calendar);

    void readEvent(icalcomponent* e, icalcomponent* calendar);

private:
    void problem(const std::optional<EventStart>& start, const EventFacts& facts, std::string reason);

    void readEvent(const EventFacts& facts);

    // One occurrence at `t`, if its day is in [from, to] and the calendar has its year, and the
    // copies on its later days that are.
    bool emit(const EventFacts& facts, const icaltimetype& t, const Date& from, const Date& to,
              std::string recurrenceId = {}, bool fromOverride = false);

    // What the EXDATEs of a series take out: instants, and whole days for date values.
    struct Exclusions {
        std::set<long long> instants;
        std::set<Date> days;
    };

    // One walk over the occurrences of a series.
    struct SeriesWalk {
        const EventFacts& facts;
        Exclusions excluded;
        const std::set<long long>* overrides = nullptr;  // instants an override replaces
        std::set<long long> placed;
        std::size_t count = 0;
        bool fell = false;     // an occurrence falls in the window (even one an override replaces)
        bool emptied = false;  // an occurrence in the window is taken out by an EXDATE
        bool left = false;     // an occurrence its EXDATEs leave was met, in the window or not
        bool tooMany = false;
        bool cutShort = false;  // reported: what is missing of it is not known to be gone
    };

    void expand(const EventFacts& facts, icaltimetype dtstart, icalproperty* rrule);

    // False when an EXDATE's zone is not known: which occurrence it takes out cannot be known
    // then, so none of them comes in.
    bool exclusionsOf(const EventFacts& facts, icaltimetype dtstart, Exclusions& excluded);

    static bool takenOut(const Exclusions& excluded, const icaltimetype& t);

    // Takes one occurrence of the series; false once the series has given all it may.
    bool take(SeriesWalk& walk, icaltimetype t);

    // The RRULE's occurrences; false when libical cannot expand it (nothing of the series comes
    // in then, not even its RDATEs).
    bool walkRule(SeriesWalk& walk, icaltimetype dtstart, icalrecurrencetype rule);

    // Whether the rule, walked from its start, gives an occurrence its EXDATEs leave: it does
    // unless they take out every one it has.
    static bool leavesOne(const Exclusions& excluded, const icalrecurrencetype& rule, icaltimetype dtstart,
                          const std::optional<Date>& untilDay, const std::optional<long long>& untilInstant);

    // A series far older than the window is taken up a month before it rather than at its
    // first occurrence (the iterator cannot skip ahead over a COUNT). Below a day the iterator
    // taken up so loses the series' step (every 37 hours), so those series are walked from
    // their start.
    void skipToWindow(icalrecur_iterator* it, const icalrecurrencetype& rule, icaltimetype dtstart) const;

    // An override with RANGE=THISANDFUTURE: every occurrence from `from` on is moved by `shift`
    // seconds and takes its text, version and length.
    struct FutureChange {
        long long from;
        long long shift;
        EventFacts facts;
    };

    // The change that holds for an occurrence at `instant`: the latest one from before it.
    const FutureChange* futureChangeAt(const std::string& uid, long long instant) const;

    const ImportWindow& window_;
    ParsedFile& out_;
    EventSink& sink_;
    std::map<std::string, std::set<long long>> overridden_;
    std::map<std::string, std::vector<FutureChange>> futures_;
};

}  // namespace varnolik::ical
