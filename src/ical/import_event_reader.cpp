// Reading events with libical: its time zones and its recurrence iterator. The bounds of a
// series (UNTIL, the window, EXDATE, overrides) are checked here, on instants, so that an EXDATE
// in UTC meets a start given in a local zone.
#include "ical/import_event_reader.h"

#include <algorithm>
#include <ctime>

#include "ical/ical_parse.h"
#include "ical/import_times.h"
#include "ical/import_zones.h"
#include "ical/rule_bounds.h"

namespace varnolik::ical {

namespace {

// Counts the results the iterator gives, in walkRule and in leavesOne, whether or not they fall in
// the window. The check comes after a result is fetched and the count starts at 0, so 200000
// results are used and the next one stops the walk. The occurrences placed have a bound of their
// own in take().
constexpr std::size_t MAX_STEPS_PER_SERIES = 200000;

// libical's iterator gives no occurrence after this year, whatever the rule, and no iterator at
// all for a series that starts after it.
constexpr int LAST_YEAR_EXPANDED = 2582;
const std::string PAST_LAST_YEAR =
    "not imported after " + std::to_string(LAST_YEAR_EXPANDED) + ": libical expands no series further";

}  // namespace

// The key is the instant of the RECURRENCE-ID, the same number take() works out for each
// occurrence of the series, so the two meet even when one is written in UTC and the other in a
// local zone. It must be called before the series is read, because expand() looks the set up then.
void EventReader::addOverride(const std::string& uid, icalproperty* rid, icalcomponent* calendar) {
    if (uid.empty()) return;
    icaltimetype t = icalproperty_get_recurrenceid(rid);
    std::string unknown;
    if (icaltime_is_null_time(t) || !attachZone(t, rid, calendar, unknown)) return;
    overridden_[uid].insert(instantOf(t));
}

// Unlike addOverride, this keeps what the override says of itself, to be given to the later
// occurrences. The shift is the override's start less its RECURRENCE-ID: 10:00 replaced by 11:30
// on the same day gives 5400 seconds. A date on one side and a date-time on the other have no such
// difference, so that pair is left out.
void EventReader::addFutureChange(icalcomponent* e, icalcomponent* calendar) {
    EventFacts facts = factsOf(e, calendar);
    icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
    icalproperty* startProp = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
    if (facts.uid.empty() || rid == nullptr || startProp == nullptr) return;
    icaltimetype t = icalproperty_get_recurrenceid(rid);
    icaltimetype start = icalproperty_get_dtstart(startProp);
    std::string unknown;
    if (icaltime_is_null_time(t) || icaltime_is_null_time(start) || start.is_date != t.is_date ||
        !attachZone(t, rid, calendar, unknown) || !attachZone(start, startProp, calendar, unknown))
        return;
    // Dates move by whole days, whatever the clocks do between them.
    long long shift =
        t.is_date
            ? (dayNumber(start.year, start.month, start.day) - dayNumber(t.year, t.month, t.day)) * 86400
            : instantOf(start) - instantOf(t);
    FutureChange change{instantOf(t), shift, std::move(facts)};
    // The length is measured from the override's own start, which needs its zone attached first.
    readLength(change.facts, start);
    futures_[change.facts.uid].push_back(std::move(change));
}

void EventReader::readEvent(icalcomponent* e, icalcomponent* calendar) { readEvent(factsOf(e, calendar)); }

void EventReader::problem(const std::optional<EventStart>& start, const EventFacts& facts,
                          std::string reason) {
    // The UID goes along only when the event has neither a start nor a title to be known by.
    std::string uid = !start && !facts.titled ? facts.uid : std::string();
    out_.problems.push_back(EventProblem{start, facts.summary, std::move(reason), std::move(uid)});
}

void EventReader::readEvent(const EventFacts& facts) {
    icalcomponent* e = facts.event;
    if (!facts.uid.empty()) {
        // The version is told before any check, so an event that is then refused or cancelled
        // still counts with its version. An event without a RECURRENCE-ID is reported as the
        // master.
        sink_.version(facts.uid, facts.version,
                      icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) == nullptr);
    }
    icalproperty* dtstartProp = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
    icaltimetype dtstart =
        dtstartProp != nullptr ? icalproperty_get_dtstart(dtstartProp) : icaltime_null_time();
    // The start as the file writes it, for problems found before its zone is attached; from then
    // on toLocal() can be used.
    std::optional<EventStart> written;
    if (!icaltime_is_null_time(dtstart)) written = asWritten(dtstart);

    // This comes before the checks for a missing start, since an event cut off by the end of the
    // file may lack its DTSTART for that reason alone.
    if (endsInside(e)) return problem(written, facts, "not imported: the file ends inside this event");
    if (std::optional<std::string> name = unreadableProperty(e))
        return problem(written, facts, "not imported: its " + *name + " cannot be read");
    if (icaltime_is_null_time(dtstart))
        return problem(std::nullopt, facts, "not imported: it has no start (DTSTART)");
    std::string unknownTzid;
    if (!attachZone(dtstart, dtstartProp, facts.calendar, unknownTzid))
        return problem(written, facts, "not imported: time zone \"" + unknownTzid + "\" is not known");
    // A cancelled event places nothing and is no problem to report. Because this stands after the
    // checks above, one with an unreadable property or an unknown zone is still reported.
    if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) return;
    EventFacts timed = facts;
    readLength(timed, dtstart);

    icalproperty* rrule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
    // An RDATE or a RECURRENCE-ID is enough to make an event part of a series, which is then held
    // to the series' window and not to the one for single events.
    bool series = rrule != nullptr || icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) != nullptr ||
                  icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    if (!series) {
        emit(timed, dtstart, window_.singleFrom, window_.singleTo);
        return;
    }
    // Taken before expand(), so an override that carries an RRULE of its own still gives one
    // occurrence.
    if (icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) {
        // An override (with or without its master in the file) is one occurrence, at its own
        // start; one whose RECURRENCE-ID names an unknown zone cannot say which it replaces.
        icaltimetype replaced = icalproperty_get_recurrenceid(rid);
        if (!icaltime_is_null_time(replaced) && !attachZone(replaced, rid, facts.calendar, unknownTzid)) {
            return problem(
                toLocal(dtstart), facts,
                "not imported: time zone \"" + unknownTzid + "\" of its RECURRENCE-ID is not known");
        }
        // take() names an occurrence by the same instant in decimal, so an override has the
        // identity of the occurrence it replaces.
        std::string id = icaltime_is_null_time(replaced) ? "override" : std::to_string(instantOf(replaced));
        emit(timed, dtstart, window_.seriesFrom, window_.seriesTo, id, true);
        return;
    }
    expand(timed, dtstart, rrule);
}

// True only when the first day was placed; take() counts on that. The first day decides for the
// whole occurrence: when it lies outside the bounds, no later day is looked at.
bool EventReader::emit(const EventFacts& facts, const icaltimetype& t, const Date& from, const Date& to,
                       std::string recurrenceId, bool fromOverride) {
    const EventStart start = toLocal(t);
    const Date& d = start.date;
    // The month is tested before monthLength() is asked about it; the order of the conditions
    // matters.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > monthLength(d.month, d.year) ||
        start.time.hour < 0 || start.time.hour > 23 || start.time.minute < 0 || start.time.minute > 59) {
        problem(start, facts, "not imported: its start is no real date and time");
        return false;
    }
    if (start.date.year < 1 || start.date.year > 9999) {
        problem(start, facts, "not imported: its year is not one the calendar shows (1 to 9999)");
        return false;
    }
    if (start.date < from || to < start.date) return false;
    LaterDays later = laterDaysOf(start.date, lastDayOf(facts, t, start));
    if (later.tooLong) {
        out_.notes.push_back(EventProblem{
            start,
            facts.summary,
            "placed on its first day only: it lasts more than " + std::to_string(MOST_DAYS_SHOWN) + " days",
            {}});
    }
    sink_.occurrence(Occurrence{facts.uid, facts.version, start, facts.summary, fromOverride, recurrenceId});
    // The first day is number 1, so the copies of a three-day event are 2 and 3. The number goes
    // up before the window is checked, so a copy's identity does not depend on the window.
    int nth = 1;
    for (const EventStart& copy : later.copies) {
        ++nth;
        if (copy.date < from || to < copy.date) continue;
        sink_.occurrence(Occurrence{facts.uid, facts.version, copy, facts.summary, fromOverride,
                                    laterDayId(recurrenceId, nth)});
    }
    return true;
}

// The EXDATEs are read first, since take() needs them for each occurrence; then come the rule's
// occurrences and last the RDATEs. All go through take() with the same walk, so an RDATE that
// repeats an instant of the rule is placed once.
void EventReader::expand(const EventFacts& facts, icaltimetype dtstart, icalproperty* rrule) {
    SeriesWalk walk{facts, {}, nullptr, {}, 0, false, false, false, false, false};
    if (!exclusionsOf(facts, dtstart, walk.excluded)) return;
    // Compared again at the end: a series that has had a problem reported here is not also said to
    // have no occurrence in the window.
    const std::size_t reported = out_.problems.size();
    if (auto found = overridden_.find(facts.uid); !facts.uid.empty() && found != overridden_.end())
        walk.overrides = &found->second;
    if (rrule != nullptr) {
        bool walked = walkRule(walk, dtstart, icalproperty_get_rrule(rrule));
        if (walk.cutShort || walk.tooMany) out_.cutShort.insert(facts.uid);
        if (!walked) return;
    } else {
        // Without a rule there is no iterator to give the start itself, so it is taken here as the
        // first occurrence.
        take(walk, dtstart);
    }
    if (walk.tooMany) {
        out_.cutShort.insert(facts.uid);
        return;
    }
    icalcomponent* e = facts.event;
    for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY)) {
        icaldatetimeperiodtype value = icalproperty_get_rdate(p);
        // An RDATE may hold a period instead of a time; only the period's start is used.
        icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
        std::string unknown;
        if (icaltime_is_null_time(t)) continue;
        if (!attachZone(t, p, facts.calendar, unknown)) {
            problem(asWritten(t), facts, "not imported: time zone \"" + unknown + "\" is not known");
            continue;
        }
        if (!take(walk, t)) break;
    }
    if (window_.seriesByDefault && !walk.fell && out_.problems.size() == reported) {
        // A series its EXDATEs take out whole has nothing left to bring in, as a cancelled one.
        if (!walk.left) return;
        std::string days = " from " + isoDate(window_.seriesFrom) + " to " + isoDate(window_.seriesTo) +
                           ", the days a series comes in by default; --from and --to bring in others";
        problem(toLocal(dtstart), facts,
                walk.emptied ? "not imported: its EXDATEs take out every occurrence" + days
                             : "not imported: none of its occurrences falls" + days);
    }
}

// A date-time EXDATE is kept as an instant and a date as a whole day, so EXDATE 20250310 takes out
// whatever the series has on 10 March, at any hour.
bool EventReader::exclusionsOf(const EventFacts& facts, icaltimetype dtstart, Exclusions& excluded) {
    icalcomponent* e = facts.event;
    for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY)) {
        icaltimetype t = icalproperty_get_exdate(p);
        std::string unknown;
        if (icaltime_is_null_time(t)) continue;
        if (!attachZone(t, p, facts.calendar, unknown)) {
            problem(toLocal(dtstart), facts,
                    "not imported: time zone \"" + unknown + "\" of its EXDATE is not known");
            return false;
        }
        if (t.is_date)
            excluded.days.insert(Date{t.year, t.month, t.day});
        else
            excluded.instants.insert(instantOf(t));
    }
    return true;
}

// The day is read from the occurrence's own fields, in its own zone and not ours: 23:30 on 5 March
// in the series' zone is taken out by an EXDATE for 5 March even if it is 6 March here.
bool EventReader::takenOut(const Exclusions& excluded, const icaltimetype& t) {
    return excluded.instants.count(instantOf(t)) != 0 ||
           excluded.days.count(Date{t.year, t.month, t.day}) != 0;
}

// True means go on, not that something was placed. Exclusions, overrides and duplicates are
// matched on the instant the series gives, before any move; the window is matched on the start
// after the move.
bool EventReader::take(SeriesWalk& walk, icaltimetype t) {
    long long instant = instantOf(t);
    if (takenOut(walk.excluded, t)) {
        const Date day = toLocal(t).date;
        if (!(day < window_.seriesFrom || window_.seriesTo < day)) walk.emptied = true;
        return true;
    }
    // Set before the window is checked, so that expand() can tell a series with occurrences
    // elsewhere from one its EXDATEs empty.
    walk.left = true;
    // An occurrence after a RANGE=THISANDFUTURE override is moved with it; it keeps its own
    // identity, the instant the series gives it.
    const EventFacts* facts = &walk.facts;
    bool moved = false;
    if (const FutureChange* change = futureChangeAt(walk.facts.uid, instant)) {
        if (change->shift != 0) {
            if (t.is_date) {
                // A shift between two dates is a multiple of 86400, so 172800 moves the date by
                // exactly 2 days.
                icaltime_adjust(&t, static_cast<int>(change->shift / 86400), 0, 0, 0);
            } else {
                t = icaltime_from_timet_with_zone(static_cast<std::time_t>(instant + change->shift), 0,
                                                  icaltimezone_get_utc_timezone());
            }
        }
        facts = &change->facts;
        moved = true;
    }
    EventStart start = toLocal(t);
    if (start.date < window_.seriesFrom || window_.seriesTo < start.date) return true;
    // Set before the overrides are checked: a series whose occurrences in the window are all
    // replaced does have some there, and must not be reported as having none.
    walk.fell = true;
    if (walk.overrides != nullptr && walk.overrides->count(instant) != 0) return true;
    // The set refuses an instant it already holds, so a duplicate neither is placed nor counts
    // towards the limit.
    if (!walk.placed.insert(instant).second) return true;
    // Reached only by an occurrence that would be placed beyond the limit, so the problem names
    // the first one left out, and a series with exactly the limit is not reported.
    if (walk.count == MAX_OCCURRENCES_PER_SERIES) {
        problem(start, walk.facts,
                "not imported from here on: the series has more than " +
                    std::to_string(MAX_OCCURRENCES_PER_SERIES) + " occurrences");
        walk.tooMany = true;
        return false;
    }
    if (emit(*facts, t, window_.seriesFrom, window_.seriesTo, std::to_string(instant), moved)) ++walk.count;
    return true;
}

// The rule is taken by value because its UNTIL is cleared for the iterator. The early returns
// stand before an iterator exists; after that every way out of the loop is a break, so that it is
// freed.
bool EventReader::walkRule(SeriesWalk& walk, icaltimetype dtstart, icalrecurrencetype rule) {
    // UNTIL is checked here rather than by the iterator: its bound is inclusive, and a
    // date UNTIL under a date-time start means the whole of that day (the iterator on its
    // own compares it as midnight and loses the last occurrence).
    icaltimetype until = rule.until;
    rule.until = icaltime_null_time();
    std::optional<Date> untilDay;
    std::optional<long long> untilInstant;
    if (!icaltime_is_null_time(until)) {
        if (until.is_date)
            untilDay = Date{until.year, until.month, until.day};
        else {
            // An UNTIL not in UTC is read in the zone of the series' start, so both sides of the
            // comparison are instants.
            if (!icaltime_is_utc(until)) until.zone = dtstart.zone;
            untilInstant = instantOf(until);
        }
    }
    if (std::optional<std::string> refused = ruleRefusal(rule, dtstart)) {
        problem(toLocal(dtstart), walk.facts, "not imported: " + *refused);
        walk.cutShort = true;
        return false;
    }
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    if (it == nullptr) {
        problem(toLocal(dtstart), walk.facts,
                dtstart.year > LAST_YEAR_EXPANDED ? PAST_LAST_YEAR
                                                  : "not imported: its RRULE cannot be expanded");
        walk.cutShort = true;
        return false;
    }
    skipToWindow(it, rule, dtstart);
    // This bound only ends the walk of a rule without an end; take() applies the exact window.
    // With a window to 30 June 2025, the walk goes on to 30 June 2026.
    Date last = window_.seriesTo;
    last.year += 1;  // a margin for the difference between the series' zone and ours
    long long innerSteps = 0;
    icaltimetype previous = dtstart;
    for (std::size_t steps = 0;; ++steps) {
        icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t)) {
            // The rule's own end, or libical's: the series is cut short there when neither its
            // COUNT nor its UNTIL ends it first and the window goes on past that year.
            bool counted = rule.count > 0 && steps >= static_cast<std::size_t>(rule.count);
            bool untilFirst = !icaltime_is_null_time(until) && until.year <= LAST_YEAR_EXPANDED;
            if (!counted && !untilFirst && !(window_.seriesTo < Date{LAST_YEAR_EXPANDED, 12, 31})) {
                problem(toLocal(dtstart), walk.facts, PAST_LAST_YEAR);
                walk.cutShort = true;
            }
            break;
        }
        innerSteps += iteratorSteps(rule, previous, t);
        previous = t;
        if (steps == MAX_STEPS_PER_SERIES || innerSteps > MAX_ITERATOR_STEPS) {
            walk.cutShort = true;
            problem(toLocal(t), walk.facts,
                    "not imported from here on: the series takes too many steps to expand");
            break;
        }
        // Zone and kind are set from the start before the comparisons below, since instantOf() and
        // take() depend on them.
        t.zone = dtstart.zone;
        t.is_date = dtstart.is_date;
        // The comparison is strict, so the UNTIL day itself is kept: with UNTIL=20250310 a 09:00
        // occurrence on 10 March is taken and the one on 11 March ends the walk.
        if (untilDay && *untilDay < Date{t.year, t.month, t.day}) break;
        if (untilInstant && *untilInstant < instantOf(t)) break;
        if (last < Date{t.year, t.month, t.day}) break;
        if (!take(walk, t)) break;
    }
    icalrecur_iterator_free(it);
    // The walk may have skipped the years before the window, so having met no occurrence does not
    // show that the EXDATEs take out all of them. Only then is the rule walked again from its
    // start.
    if (window_.seriesByDefault && !walk.fell && !walk.left && !walk.cutShort)
        walk.left = leavesOne(walk.excluded, rule, dtstart, untilDay, untilInstant);
    return true;
}

// The rule comes with its UNTIL already cleared, so the two bounds are passed beside it and
// checked as in walkRule. It stops at the first occurrence left, and answers true when no iterator
// can be had.
bool EventReader::leavesOne(const Exclusions& excluded, const icalrecurrencetype& rule, icaltimetype dtstart,
                            const std::optional<Date>& untilDay,
                            const std::optional<long long>& untilInstant) {
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    if (it == nullptr) return true;
    bool left = false;
    long long innerSteps = 0;
    icaltimetype previous = dtstart;
    for (std::size_t steps = 0;; ++steps) {
        icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t)) break;
        innerSteps += iteratorSteps(rule, previous, t);
        previous = t;
        t.zone = dtstart.zone;
        t.is_date = dtstart.is_date;
        if (untilDay && *untilDay < Date{t.year, t.month, t.day}) break;
        if (untilInstant && *untilInstant < instantOf(t)) break;
        // Past the bounds of a walk, what is left is not known: it is taken to be there.
        if (!takenOut(excluded, t) || steps == MAX_STEPS_PER_SERIES || innerSteps > MAX_ITERATOR_STEPS) {
            left = true;
            break;
        }
    }
    icalrecur_iterator_free(it);
    return left;
}

void EventReader::skipToWindow(icalrecur_iterator* it, const icalrecurrencetype& rule,
                               icaltimetype dtstart) const {
    // The first day of the month before the window: a window from 15 March 2025 gives 1 February
    // 2025, and one from 20 January 2025 gives 1 December 2024.
    Date resume{window_.seriesFrom.year, window_.seriesFrom.month, 1};
    if (--resume.month == 0) {
        resume.month = 12;
        --resume.year;
    }
    bool daysApart = rule.freq == ICAL_DAILY_RECURRENCE || rule.freq == ICAL_WEEKLY_RECURRENCE ||
                     rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
    if (daysApart && rule.count == 0 && Date{dtstart.year, dtstart.month, dtstart.day} < resume) {
        // A copy of the start keeps its time of day and zone; only the date changes.
        icaltimetype from = dtstart;
        from.year = resume.year;
        from.month = resume.month;
        from.day = 1;
        icalrecur_iterator_set_start(it, from);
    }
}

// The changes are in no particular order, so all are compared. With changes from 100 and 200,
// instant 50 has none, 150 has the first, and 200 already has the second. The pointer leads into
// futures_ and must not be kept across addFutureChange().
const EventReader::FutureChange* EventReader::futureChangeAt(const std::string& uid,
                                                             long long instant) const {
    auto found = futures_.find(uid);
    if (uid.empty() || found == futures_.end()) return nullptr;
    const FutureChange* latest = nullptr;
    for (const FutureChange& change : found->second) {
        if (change.from <= instant && (latest == nullptr || latest->from < change.from)) latest = &change;
    }
    return latest;
}

}  // namespace varnolik::ical
