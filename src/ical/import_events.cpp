// Reading events with libical: its parser (which unfolds lines, unescapes text and marks what
// it could not read with X-LIC-ERROR properties), its time zones and its recurrence iterator.
// The bounds of a series (UNTIL, the window, EXDATE, overrides) are checked here, on instants,
// so that an EXDATE in UTC meets a start given in a local zone.
#include "ical/import_events.h"

#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <string>

#include "ical/ical_parse.h"
#include "ical/import_times.h"
#include "ical/import_zones.h"
#include "ical/rule_bounds.h"

namespace varnolik::ical {

namespace {

constexpr std::size_t MAX_STEPS_PER_SERIES = 200000;

struct EventFacts {
    icalcomponent* event = nullptr;
    icalcomponent* calendar = nullptr;
    std::string uid;
    EventVersion version;
    std::string summary;
    bool titled = false;  // its SUMMARY holds more than blanks
    // How long each occurrence lasts, from DTEND or DURATION: whole days for an event of dates,
    // else seconds; 0 when not known or not past its start.
    long long days = 0;
    long long seconds = 0;
};

// Days from 1 March of year 0, for the difference of two dates.
long long dayNumber(int year, int month, int day) {
    long long y = month <= 2 ? year - 1 : year;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yearOfEra = y - era * 400;
    long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    return era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
}

// The length of an event with its start's zone attached: DTEND less DTSTART, else DURATION.
void readLength(EventFacts& facts, const icaltimetype& dtstart) {
    icalcomponent* e = facts.event;
    if (icalproperty* end = icalcomponent_get_first_property(e, ICAL_DTEND_PROPERTY)) {
        icaltimetype t = icalproperty_get_dtend(end);
        std::string unknown;
        if (icaltime_is_null_time(t) || !attachZone(t, end, facts.calendar, unknown)) return;
        if (dtstart.is_date)
            facts.days =
                dayNumber(t.year, t.month, t.day) - dayNumber(dtstart.year, dtstart.month, dtstart.day);
        else
            facts.seconds = instantOf(t) - instantOf(dtstart);
    } else if (icalproperty* length = icalcomponent_get_first_property(e, ICAL_DURATION_PROPERTY)) {
        icaldurationtype d = icalproperty_get_duration(length);
        if (d.is_neg) return;
        long long seconds = static_cast<long long>(icaldurationtype_as_int(d));
        if (dtstart.is_date)
            facts.days = seconds / 86400;
        else
            facts.seconds = seconds;
    }
    facts.days = std::max(0LL, facts.days);
    facts.seconds = std::max(0LL, facts.seconds);
}

// The last day, in local time, of an occurrence that starts at `t` (`start` in local time): an
// end at midnight ends the day before.
Date lastDayOf(const EventFacts& facts, const icaltimetype& t, const EventStart& start) {
    if (start.allDay) {
        Date last = start.date;
        for (long long n = 1; n < std::min<long long>(facts.days, MOST_DAYS_SHOWN + 1); ++n)
            last = nextDay(last);
        return last;
    }
    if (facts.seconds <= 0) return start.date;
    return localDayAfter(t, facts.seconds - 1).value_or(start.date);
}

// The text an event is placed with: its SUMMARY, even a blank one; without one, its LOCATION or
// "(no title)", as calendar programs show such an event.
std::string summaryOf(icalcomponent* e) {
    if (icalcomponent_get_first_property(e, ICAL_SUMMARY_PROPERTY) != nullptr) {
        const char* summary = icalcomponent_get_summary(e);
        return summary != nullptr ? summary : "";
    }
    if (hasEmptySummary(e)) return "";
    const char* location = icalcomponent_get_location(e);
    if (location != nullptr && *location != '\0') return location;
    return "(no title)";
}

// What every occurrence of an event shares: its UID, version and text.
EventFacts factsOf(icalcomponent* e, icalcomponent* calendar) {
    EventFacts facts;
    facts.event = e;
    facts.calendar = calendar;
    if (const char* uid = icalcomponent_get_uid(e)) facts.uid = uid;
    if (icalcomponent_get_first_property(e, ICAL_SEQUENCE_PROPERTY) != nullptr)
        facts.version.sequence = std::max(0, icalcomponent_get_sequence(e));
    facts.version.stamp = stampOf(e);
    facts.summary = summaryOf(e);
    const char* summary = icalcomponent_get_summary(e);
    facts.titled =
        summary != nullptr && std::string_view(summary).find_first_not_of(' ') != std::string_view::npos;
    return facts;
}

class Reader {
public:
    Reader(const ImportWindow& window, ParsedFile& out) : window_(window), out_(out) {}

    // The occurrence of a series that an override of the same UID replaces.
    void addOverride(const std::string& uid, icalproperty* rid, icalcomponent* calendar) {
        if (uid.empty()) return;
        icaltimetype t = icalproperty_get_recurrenceid(rid);
        std::string unknown;
        if (icaltime_is_null_time(t) || !attachZone(t, rid, calendar, unknown)) return;
        overridden_[uid].insert(instantOf(t));
    }

    // An override with RANGE=THISANDFUTURE, which moves the later occurrences of its series too.
    // `e` stays while the series are read.
    void addFutureChange(icalcomponent* e, icalcomponent* calendar) {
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
        readLength(change.facts, start);
        futures_[change.facts.uid].push_back(std::move(change));
    }

    void readEvent(icalcomponent* e, icalcomponent* calendar) { readEvent(factsOf(e, calendar)); }

private:
    void problem(const std::optional<EventStart>& start, const EventFacts& facts, std::string reason) {
        std::string uid = !start && !facts.titled ? facts.uid : std::string();
        out_.problems.push_back(EventProblem{start, facts.summary, std::move(reason), std::move(uid)});
    }

    void readEvent(const EventFacts& facts) {
        icalcomponent* e = facts.event;
        if (!facts.uid.empty()) {
            auto [at, fresh] = out_.versions.try_emplace(facts.uid, facts.version);
            if (!fresh && at->second < facts.version) at->second = facts.version;
            if (icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) == nullptr) {
                auto [master, first] = out_.masterVersions.try_emplace(facts.uid, facts.version);
                if (!first && master->second < facts.version) master->second = facts.version;
            }
        }
        icalproperty* dtstartProp = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
        icaltimetype dtstart =
            dtstartProp != nullptr ? icalproperty_get_dtstart(dtstartProp) : icaltime_null_time();
        std::optional<EventStart> written;
        if (!icaltime_is_null_time(dtstart)) written = asWritten(dtstart);

        if (endsInside(e)) return problem(written, facts, "not imported: the file ends inside this event");
        if (std::optional<std::string> name = unreadableProperty(e))
            return problem(written, facts, "not imported: its " + *name + " cannot be read");
        if (icaltime_is_null_time(dtstart))
            return problem(std::nullopt, facts, "not imported: it has no start (DTSTART)");
        std::string unknownTzid;
        if (!attachZone(dtstart, dtstartProp, facts.calendar, unknownTzid))
            return problem(written, facts, "not imported: time zone \"" + unknownTzid + "\" is not known");
        if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) return;
        EventFacts timed = facts;
        readLength(timed, dtstart);

        icalproperty* rrule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
        bool series = rrule != nullptr ||
                      icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) != nullptr ||
                      icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        if (!series) {
            emit(timed, dtstart, window_.singleFrom, window_.singleTo);
            return;
        }
        if (icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) {
            // An override (with or without its master in the file) is one occurrence, at its own
            // start; one whose RECURRENCE-ID names an unknown zone cannot say which it replaces.
            icaltimetype replaced = icalproperty_get_recurrenceid(rid);
            if (!icaltime_is_null_time(replaced) && !attachZone(replaced, rid, facts.calendar, unknownTzid)) {
                return problem(
                    toLocal(dtstart), facts,
                    "not imported: time zone \"" + unknownTzid + "\" of its RECURRENCE-ID is not known");
            }
            std::string id =
                icaltime_is_null_time(replaced) ? "override" : std::to_string(instantOf(replaced));
            emit(timed, dtstart, window_.seriesFrom, window_.seriesTo, id, true);
            return;
        }
        expand(timed, dtstart, rrule);
    }

    // One occurrence at `t`, if its day is in [from, to] and the calendar has its year, and the
    // copies on its later days that are.
    bool emit(const EventFacts& facts, const icaltimetype& t, const Date& from, const Date& to,
              std::string recurrenceId = {}, bool fromOverride = false) {
        const EventStart start = toLocal(t);
        const Date& d = start.date;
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
            out_.notes.push_back(EventProblem{start,
                                              facts.summary,
                                              "placed on its first day only: it lasts more than " +
                                                  std::to_string(MOST_DAYS_SHOWN) + " days",
                                              {}});
        }
        out_.occurrences.push_back(
            Occurrence{facts.uid, facts.version, start, facts.summary, fromOverride, recurrenceId});
        int nth = 1;
        for (const EventStart& copy : later.copies) {
            ++nth;
            if (copy.date < from || to < copy.date) continue;
            out_.occurrences.push_back(Occurrence{facts.uid, facts.version, copy, facts.summary, fromOverride,
                                                  laterDayId(recurrenceId, nth)});
        }
        return true;
    }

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
        bool fell = false;  // an occurrence falls in the window (even one an override replaces)
        bool tooMany = false;
        bool cutShort = false;  // reported: what is missing of it is not known to be gone
    };

    void expand(const EventFacts& facts, icaltimetype dtstart, icalproperty* rrule) {
        SeriesWalk walk{facts, {}, nullptr, {}, 0, false, false, false};
        if (!exclusionsOf(facts, dtstart, walk.excluded)) return;
        const std::size_t reported = out_.problems.size();
        if (auto found = overridden_.find(facts.uid); !facts.uid.empty() && found != overridden_.end())
            walk.overrides = &found->second;
        if (rrule != nullptr) {
            bool walked = walkRule(walk, dtstart, icalproperty_get_rrule(rrule));
            if (walk.cutShort || walk.tooMany) out_.cutShort.insert(facts.uid);
            if (!walked) return;
        } else {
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
            problem(toLocal(dtstart), facts,
                    "not imported: none of its occurrences falls from " + isoDate(window_.seriesFrom) +
                        " to " + isoDate(window_.seriesTo) +
                        ", the days a series comes in by default; --from and --to bring in others");
        }
    }

    // False when an EXDATE's zone is not known: which occurrence it takes out cannot be known
    // then, so none of them comes in.
    bool exclusionsOf(const EventFacts& facts, icaltimetype dtstart, Exclusions& excluded) {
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

    // Takes one occurrence of the series; false once the series has given all it may.
    bool take(SeriesWalk& walk, icaltimetype t) {
        long long instant = instantOf(t);
        if (walk.excluded.instants.count(instant) != 0 ||
            walk.excluded.days.count(Date{t.year, t.month, t.day}) != 0)
            return true;
        // An occurrence after a RANGE=THISANDFUTURE override is moved with it; it keeps its own
        // identity, the instant the series gives it.
        const EventFacts* facts = &walk.facts;
        bool moved = false;
        if (const FutureChange* change = futureChangeAt(walk.facts.uid, instant)) {
            if (change->shift != 0) {
                if (t.is_date) {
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
        walk.fell = true;
        if (walk.overrides != nullptr && walk.overrides->count(instant) != 0) return true;
        if (!walk.placed.insert(instant).second) return true;
        if (walk.count == MAX_OCCURRENCES_PER_SERIES) {
            problem(start, walk.facts,
                    "not imported from here on: the series has more than " +
                        std::to_string(MAX_OCCURRENCES_PER_SERIES) + " occurrences");
            walk.tooMany = true;
            return false;
        }
        if (emit(*facts, t, window_.seriesFrom, window_.seriesTo, std::to_string(instant), moved))
            ++walk.count;
        return true;
    }

    // The RRULE's occurrences; false when libical cannot expand it (nothing of the series comes
    // in then, not even its RDATEs).
    bool walkRule(SeriesWalk& walk, icaltimetype dtstart, icalrecurrencetype rule) {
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
            problem(toLocal(dtstart), walk.facts, "not imported: its RRULE cannot be expanded");
            return false;
        }
        skipToWindow(it, rule, dtstart);
        Date last = window_.seriesTo;
        last.year += 1;  // a margin for the difference between the series' zone and ours
        long long innerSteps = 0;
        icaltimetype previous = dtstart;
        for (std::size_t steps = 0;; ++steps) {
            icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            innerSteps += iteratorSteps(rule, previous, t);
            previous = t;
            if (steps == MAX_STEPS_PER_SERIES || innerSteps > MAX_ITERATOR_STEPS) {
                walk.cutShort = true;
                problem(toLocal(t), walk.facts,
                        "not imported from here on: the series takes too many steps to expand");
                break;
            }
            t.zone = dtstart.zone;
            t.is_date = dtstart.is_date;
            if (untilDay && *untilDay < Date{t.year, t.month, t.day}) break;
            if (untilInstant && *untilInstant < instantOf(t)) break;
            if (last < Date{t.year, t.month, t.day}) break;
            if (!take(walk, t)) break;
        }
        icalrecur_iterator_free(it);
        return true;
    }

    // A series far older than the window is taken up a month before it rather than at its
    // first occurrence (the iterator cannot skip ahead over a COUNT). Below a day the iterator
    // taken up so loses the series' step (every 37 hours), so those series are walked from
    // their start.
    void skipToWindow(icalrecur_iterator* it, const icalrecurrencetype& rule, icaltimetype dtstart) const {
        Date resume{window_.seriesFrom.year, window_.seriesFrom.month, 1};
        if (--resume.month == 0) {
            resume.month = 12;
            --resume.year;
        }
        bool daysApart = rule.freq == ICAL_DAILY_RECURRENCE || rule.freq == ICAL_WEEKLY_RECURRENCE ||
                         rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
        if (daysApart && rule.count == 0 && Date{dtstart.year, dtstart.month, dtstart.day} < resume) {
            icaltimetype from = dtstart;
            from.year = resume.year;
            from.month = resume.month;
            from.day = 1;
            icalrecur_iterator_set_start(it, from);
        }
    }

    // An override with RANGE=THISANDFUTURE: every occurrence from `from` on is moved by `shift`
    // seconds and takes its text, version and length.
    struct FutureChange {
        long long from;
        long long shift;
        EventFacts facts;
    };

    // The change that holds for an occurrence at `instant`: the latest one from before it.
    const FutureChange* futureChangeAt(const std::string& uid, long long instant) const {
        auto found = futures_.find(uid);
        if (uid.empty() || found == futures_.end()) return nullptr;
        const FutureChange* latest = nullptr;
        for (const FutureChange& change : found->second) {
            if (change.from <= instant && (latest == nullptr || latest->from < change.from)) latest = &change;
        }
        return latest;
    }

    const ImportWindow& window_;
    ParsedFile& out_;
    std::map<std::string, std::set<long long>> overridden_;
    std::map<std::string, std::vector<FutureChange>> futures_;
};

// What a first pass over a file keeps of each calendar in it: its own properties and all its
// VTIMEZONEs, wherever in it they stand (after the events that use them, too), and the
// RECURRENCE-IDs of its overrides, since an override may follow its series.
struct CalendarZones {
    icalcomponent* calendar = nullptr;
    std::vector<std::pair<std::string, icalproperty*>> overrides;  // UID and RECURRENCE-ID
    std::vector<icalcomponent*> futureChanges;                     // overrides with THISANDFUTURE, whole
};

struct Calendars {
    std::vector<CalendarZones> list;
    Calendars() = default;
    Calendars(const Calendars&) = delete;
    Calendars& operator=(const Calendars&) = delete;
    ~Calendars() {
        for (CalendarZones& c : list) {
            icalcomponent_free(c.calendar);
            for (auto& [uid, rid] : c.overrides) icalproperty_free(rid);
            for (icalcomponent* e : c.futureChanges) icalcomponent_free(e);
        }
    }
    icalcomponent* calendar(std::size_t index) const {
        return index < list.size() ? list[index].calendar : nullptr;
    }
};

void noteOverride(icalcomponent* event, CalendarZones& zones) {
    icalproperty* rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    const char* uid = icalcomponent_get_uid(event);
    if (rid == nullptr || uid == nullptr || *uid == '\0') return;
    zones.overrides.emplace_back(uid, icalproperty_new_clone(rid));
    icalparameter* range = icalproperty_get_first_parameter(rid, ICAL_RANGE_PARAMETER);
    if (range != nullptr && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE)
        zones.futureChanges.push_back(icalcomponent_new_clone(event));
}

// The first pass: the zones and overrides of each calendar; its other events are skipped.
class ZonePass : public ComponentSink {
public:
    explicit ZonePass(Calendars& calendars) : calendars_(calendars) {}

    bool overridesOnly() const override { return true; }

    bool inCalendar(icalcomponent* c) override {
        switch (icalcomponent_isa(c)) {
            case ICAL_VTIMEZONE_COMPONENT:
                zones_.push_back(c);
                return true;
            case ICAL_VEVENT_COMPONENT:
                noteOverride(c, pending_);
                return false;
            default:
                return false;
        }
    }

    bool topLevel(icalcomponent* c) override {
        icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_VCALENDAR_COMPONENT) {
            for (icalcomponent* zone : zones_) icalcomponent_add_component(c, zone);
            zones_.clear();
            pending_.calendar = c;
            calendars_.list.push_back(std::move(pending_));
            pending_ = CalendarZones{};
            return true;
        }
        // An event after the calendar's END is read as one of its events.
        if (kind == ICAL_VEVENT_COMPONENT && !calendars_.list.empty())
            noteOverride(c, calendars_.list.back());
        return false;
    }

    ~ZonePass() override {
        for (icalcomponent* zone : zones_) icalcomponent_free(zone);
        for (auto& [uid, rid] : pending_.overrides) icalproperty_free(rid);
        for (icalcomponent* e : pending_.futureChanges) icalcomponent_free(e);
    }

private:
    Calendars& calendars_;
    std::vector<icalcomponent*> zones_;  // of the calendar being read
    CalendarZones pending_;              // its overrides, until its END
};

// The second pass: every event read as it ends, against its calendar's zones.
class EventPass : public ComponentSink {
public:
    EventPass(const Calendars& calendars, Reader& reader, ParsedFile& out)
        : calendars_(calendars), reader_(reader), out_(out) {}

    bool inCalendar(icalcomponent* c) override {
        for (std::string& error : parseErrors(c)) damageOf(read_).inside.push_back(std::move(error));
        if (icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT) readIn(c, read_);
        return false;
    }

    bool topLevel(icalcomponent* c) override {
        icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_VCALENDAR_COMPONENT) {
            out_.calendar = true;
            if (endsInside(c)) out_.endsInside = true;
            damageOf(read_).own = parseErrors(c);
            ++read_;
            return false;
        }
        std::vector<std::string> errors = parseErrors(c);
        for (const std::string& error : errors) outside_.push_back("libical cannot read it: " + error);
        if (kind == ICAL_VEVENT_COMPONENT && read_ > 0) {
            // An END that closes the wrong component ends the calendar early: the events after
            // it stand outside, and are read as the calendar's own (said), as its VTIMEZONEs are
            // theirs.
            const char* uid = icalcomponent_get_uid(c);
            std::string said = "an event";
            if (uid != nullptr) {
                said += " (UID ";
                said += uid;
                said += ")";
            }
            said += " after the calendar's END; read as one of its events";
            outside_.push_back(std::move(said));
            std::vector<std::string>& inside = damageOf(read_ - 1).inside;
            inside.insert(inside.end(), errors.begin(), errors.end());
            readIn(c, read_ - 1);
        }
        return false;
    }

    // What libical could not read, in the file's order: the top-level components outside any
    // calendar first, then each calendar's own and its components'.
    void sayDamage() {
        out_.damage.insert(out_.damage.end(), outside_.begin(), outside_.end());
        for (const CalendarDamage& calendar : calendarDamage_) {
            for (const std::string& error : calendar.own)
                out_.damage.push_back("libical cannot read it: " + error);
            for (const std::string& error : calendar.inside)
                out_.damage.push_back("libical cannot read it: " + error);
        }
    }

private:
    struct CalendarDamage {
        std::vector<std::string> own;
        std::vector<std::string> inside;
    };

    CalendarDamage& damageOf(std::size_t calendar) {
        if (calendarDamage_.size() <= calendar) calendarDamage_.resize(calendar + 1);
        return calendarDamage_[calendar];
    }

    void readIn(icalcomponent* event, std::size_t calendar) {
        // The overrides of this calendar and those before it replace occurrences from here on.
        for (; overridesTaken_ <= calendar && overridesTaken_ < calendars_.list.size(); ++overridesTaken_) {
            const CalendarZones& zones = calendars_.list[overridesTaken_];
            for (const auto& [uid, rid] : zones.overrides) reader_.addOverride(uid, rid, zones.calendar);
            for (icalcomponent* e : zones.futureChanges) reader_.addFutureChange(e, zones.calendar);
        }
        reader_.readEvent(event, calendars_.calendar(calendar));
    }

    const Calendars& calendars_;
    Reader& reader_;
    ParsedFile& out_;
    std::size_t read_ = 0;  // the calendars read to their END
    std::size_t overridesTaken_ = 0;
    std::vector<std::string> outside_;  // as said
    std::vector<CalendarDamage> calendarDamage_;
};

}  // namespace

ParsedFile readEvents(ByteSource& source, const ImportWindow& window) {
    QuietStandardError quiet;
    icalerror_set_errors_are_fatal(0);
    ParsedFile out;
    Calendars calendars;
    {
        ZonePass zones(calendars);
        walkComponents(source, zones);
    }
    if (!source.rewind()) return out;
    // Ends before the calendars' zones are freed.
    ZoneBeginnings beginnings;
    Reader reader(window, out);
    EventPass events(calendars, reader, out);
    std::vector<std::string> repaired;
    walkComponents(source, events, &repaired);
    std::vector<std::string> fromEvents = std::move(out.damage);
    out.damage = std::move(repaired);
    events.sayDamage();
    out.damage.insert(out.damage.end(), fromEvents.begin(), fromEvents.end());
    return out;
}

ParsedFile readEvents(std::string_view bytes, const ImportWindow& window) {
    StringSource source(bytes);
    return readEvents(source, window);
}

}  // namespace varnolik::ical
