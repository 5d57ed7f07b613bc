// Reading events with libical: its parser (which unfolds lines, unescapes text and marks what
// it could not read with X-LIC-ERROR properties), its time zones and its recurrence iterator.
// The bounds of a series (UNTIL, the window, EXDATE, overrides) are checked here, on instants,
// so that an EXDATE in UTC meets a start given in a local zone.
#include "ical/import_events.h"

#include <fcntl.h>
#include <libical/ical.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>

#include "ical/import_zones.h"

namespace varnolik::ical {

namespace {

constexpr std::size_t MAX_STEPS_PER_SERIES = 200000;

// The parser reads from here, one line at a time; a CR before the LF is dropped and a NUL
// byte, which would end libical's line early, becomes a blank.
struct Feed {
    std::string_view bytes;
    std::size_t at = 0;
};

char* nextLine(char* buffer, size_t size, void* data) {
    Feed& feed = *static_cast<Feed*>(data);
    if (feed.at >= feed.bytes.size() || size < 2) return nullptr;
    std::size_t n = 0;
    while (n + 1 < size && feed.at < feed.bytes.size()) {
        char c = feed.bytes[feed.at++];
        if (c == '\r' && feed.at < feed.bytes.size() && feed.bytes[feed.at] == '\n') continue;
        buffer[n++] = c == '\0' ? ' ' : c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return buffer;
}

// libical prints its parser's warnings ("Encountered END before BEGIN") to standard error
// itself; in between the report's lines they would only confuse, and what they are about is
// reported in words of our own.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
    ~QuietStandardError() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

struct Roots {
    std::vector<icalcomponent*> components;
    Roots() = default;
    Roots(const Roots&) = delete;
    Roots& operator=(const Roots&) = delete;
    ~Roots() {
        for (icalcomponent* c : components) icalcomponent_free(c);
    }
};

// libical drops the blanks a value begins with ("SUMMARY: Dentist" reads as "Dentist"), so a
// slot's text that begins with a blank would not come back as it was written out. It does keep
// an escaped blank, so the blanks at the start of a SUMMARY value are escaped before it parses.
std::string keepLeadingBlanks(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 64);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        std::string_view line = bytes.substr(at, end - at);
        at = end;
        std::size_t name = 0;
        while (name < line.size() && line[name] != ';' && line[name] != ':') ++name;
        bool summary = name == 7;
        for (std::size_t i = 0; summary && i < 7; ++i) summary = (line[i] & ~0x20) == "SUMMARY"[i];
        std::size_t colon = name;
        for (bool quoted = false; summary && colon < line.size(); ++colon) {
            if (line[colon] == '"') quoted = !quoted;
            if (line[colon] == ':' && !quoted) break;
        }
        if (!summary || colon >= line.size()) {
            out += line;
            continue;
        }
        out += line.substr(0, colon + 1);
        std::size_t value = colon + 1;
        for (; value < line.size() && line[value] == ' '; ++value) out += "\\ ";
        out += line.substr(value);
    }
    return out;
}

void parse(std::string_view input, Roots& roots) {
    const std::string bytes = keepLeadingBlanks(input);
    Feed feed{bytes};
    icalparser* parser = icalparser_new();
    icalparser_set_gen_data(parser, &feed);
    char* line = nullptr;
    do {
        line = icalparser_get_line(parser, nextLine);
        if (icalcomponent* c = icalparser_add_line(parser, line)) roots.components.push_back(c);
        if (line != nullptr) icalmemory_free_buffer(line);
    } while (line != nullptr);
    // What a file cut off inside a component leaves: the parser still owns it (and frees it
    // with itself), so a copy is kept.
    if (icalcomponent* rest = icalparser_clean(parser))
        roots.components.push_back(icalcomponent_new_clone(rest));
    icalparser_free(parser);
}

bool endsInside(icalcomponent* c) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(p);
        if (text != nullptr && std::string_view(text).starts_with("Missing END tag")) return true;
    }
    return false;
}

// The name of a property this import needs that libical could not read, if any.
std::optional<std::string> unreadableProperty(icalcomponent* event) {
    static constexpr const char* NEEDED[] = {"DTSTART", "RRULE",    "RDATE",   "EXDATE", "RECURRENCE-ID",
                                             "UID",     "SEQUENCE", "DTSTAMP", "SUMMARY"};
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(p);
        if (text == nullptr) continue;
        std::string_view message(text);
        for (const char* name : NEEDED) {
            if (message.find(std::string(" ") + name + " property") != std::string_view::npos) return name;
        }
    }
    return std::nullopt;
}

const char* tzidOf(icalproperty* p) {
    icalparameter* param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    return param != nullptr ? icalparameter_get_tzid(param) : nullptr;
}

// A time as written, given the zone its TZID names. False when the TZID names none.
bool attachZone(icaltimetype& t, icalproperty* p, icalcomponent* calendar, std::string& unknownTzid) {
    if (t.is_date || icaltime_is_utc(t)) return true;
    const char* tzid = tzidOf(p);
    if (tzid == nullptr) {
        t.zone = nullptr;  // floating: local time
        return true;
    }
    icaltimezone* zone = resolveZone(calendar, tzid);
    if (zone == nullptr) {
        unknownTzid = tzid;
        return false;
    }
    t.zone = zone;
    return true;
}

// Seconds since the epoch of a time: a zone's own, UTC's, or for floating times and dates the
// local zone's.
long long instantOf(icaltimetype t) {
    if (!t.is_date && t.zone != nullptr)
        return static_cast<long long>(icaltime_as_timet_with_zone(t, t.zone));
    std::tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.is_date ? 0 : t.hour;
    local.tm_min = t.is_date ? 0 : t.minute;
    local.tm_sec = t.is_date ? 0 : t.second;
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local));
}

EventStart toLocal(icaltimetype t) {
    EventStart start;
    if (t.is_date || t.zone == nullptr) {
        start.date = {t.year, t.month, t.day};
        start.allDay = t.is_date;
        start.time = t.is_date ? ClockTime{} : ClockTime{t.hour, t.minute};
        return start;
    }
    std::time_t instant = static_cast<std::time_t>(icaltime_as_timet_with_zone(t, t.zone));
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) {
        start.date = {0, 1, 1};
        return start;
    }
    start.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    start.time = ClockTime{local.tm_hour, local.tm_min};
    return start;
}

// The start as written, for a report about an event whose zone is unknown.
EventStart asWritten(icaltimetype t) {
    EventStart start;
    start.date = {t.year, t.month, t.day};
    start.allDay = t.is_date;
    start.time = t.is_date ? ClockTime{} : ClockTime{t.hour, t.minute};
    return start;
}

std::string stampOf(icalcomponent* event) {
    icalproperty* p = icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY);
    if (p == nullptr) return {};
    icaltimetype t = icalproperty_get_dtstamp(p);
    if (icaltime_is_null_time(t)) return {};
    if (!icaltime_is_utc(t) && !t.is_date) {
        // DTSTAMP is UTC by definition; a floating one is taken as such.
        t.zone = icaltimezone_get_utc_timezone();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day,
                  t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute, t.is_date ? 0 : t.second);
    return text;
}

struct EventFacts {
    icalcomponent* event = nullptr;
    icalcomponent* calendar = nullptr;
    std::string uid;
    EventVersion version;
    std::string summary;
};

class Reader {
public:
    Reader(const ImportWindow& window, ParsedFile& out) : window_(window), out_(out) {}

    void readCalendar(icalcomponent* calendar) {
        std::vector<EventFacts> events;
        for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
             e != nullptr; e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            EventFacts facts;
            facts.event = e;
            facts.calendar = calendar;
            if (const char* uid = icalcomponent_get_uid(e)) facts.uid = uid;
            if (icalcomponent_get_first_property(e, ICAL_SEQUENCE_PROPERTY) != nullptr)
                facts.version.sequence = std::max(0, icalcomponent_get_sequence(e));
            facts.version.stamp = stampOf(e);
            if (const char* summary = icalcomponent_get_summary(e)) facts.summary = summary;
            events.push_back(std::move(facts));
        }
        // The occurrences that an override of the same UID replaces.
        for (const EventFacts& facts : events) {
            icalproperty* rid = icalcomponent_get_first_property(facts.event, ICAL_RECURRENCEID_PROPERTY);
            if (rid == nullptr || facts.uid.empty()) continue;
            icaltimetype t = icalproperty_get_recurrenceid(rid);
            std::string unknown;
            if (icaltime_is_null_time(t) || !attachZone(t, rid, calendar, unknown)) continue;
            overridden_[facts.uid].insert(instantOf(t));
        }
        for (const EventFacts& facts : events) readEvent(facts);
    }

private:
    void problem(const std::optional<EventStart>& start, const EventFacts& facts, std::string reason) {
        out_.problems.push_back(EventProblem{start, facts.summary, std::move(reason)});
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

        icalproperty* rrule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
        bool series = rrule != nullptr ||
                      icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) != nullptr ||
                      icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        if (!series) {
            emit(facts, toLocal(dtstart), window_.singleFrom, window_.singleTo);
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
            if (emit(facts, toLocal(dtstart), window_.seriesFrom, window_.seriesTo, id))
                out_.occurrences.back().fromOverride = true;
            return;
        }
        expand(facts, dtstart, rrule);
    }

    // One occurrence, if its day is in [from, to] and the calendar has its year.
    bool emit(const EventFacts& facts, const EventStart& start, const Date& from, const Date& to,
              std::string recurrenceId = {}) {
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
        out_.occurrences.push_back(
            Occurrence{facts.uid, facts.version, start, facts.summary, false, std::move(recurrenceId)});
        return true;
    }

    void expand(const EventFacts& facts, icaltimetype dtstart, icalproperty* rrule) {
        icalcomponent* e = facts.event;
        std::set<long long> excludedInstants;
        std::set<Date> excludedDays;
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY)) {
            icaltimetype t = icalproperty_get_exdate(p);
            std::string unknown;
            if (icaltime_is_null_time(t)) continue;
            if (!attachZone(t, p, facts.calendar, unknown)) {
                // Which occurrence it takes out cannot be known, so none of them comes in.
                problem(toLocal(dtstart), facts,
                        "not imported: time zone \"" + unknown + "\" of its EXDATE is not known");
                return;
            }
            if (t.is_date)
                excludedDays.insert(Date{t.year, t.month, t.day});
            else
                excludedInstants.insert(instantOf(t));
        }
        const std::set<long long>* overrides = nullptr;
        if (auto found = overridden_.find(facts.uid); !facts.uid.empty() && found != overridden_.end())
            overrides = &found->second;

        std::set<long long> placed;
        std::size_t count = 0;
        bool tooMany = false;
        // Takes one occurrence of the series; false once the series has given all it may.
        auto take = [&](icaltimetype t) {
            long long instant = instantOf(t);
            if (excludedInstants.count(instant) != 0 || excludedDays.count(Date{t.year, t.month, t.day}) != 0)
                return true;
            if (overrides != nullptr && overrides->count(instant) != 0) return true;
            if (!placed.insert(instant).second) return true;
            EventStart start = toLocal(t);
            if (start.date < window_.seriesFrom || window_.seriesTo < start.date) return true;
            if (count == MAX_OCCURRENCES_PER_SERIES) {
                problem(start, facts,
                        "not imported from here on: the series has more than " +
                            std::to_string(MAX_OCCURRENCES_PER_SERIES) + " occurrences");
                tooMany = true;
                return false;
            }
            if (emit(facts, start, window_.seriesFrom, window_.seriesTo, std::to_string(instant))) ++count;
            return true;
        };

        if (rrule != nullptr) {
            icalrecurrencetype rule = icalproperty_get_rrule(rrule);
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
            icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
            if (it == nullptr) {
                problem(toLocal(dtstart), facts, "not imported: its RRULE cannot be expanded");
                return;
            }
            // A series far older than the window is taken up a month before it rather than at
            // its first occurrence (the iterator cannot skip ahead over a COUNT).
            Date resume{window_.seriesFrom.year, window_.seriesFrom.month, 1};
            if (--resume.month == 0) {
                resume.month = 12;
                --resume.year;
            }
            // Below a day the iterator taken up so loses the series' step (every 37 hours), so
            // those series are walked from their start.
            bool daysApart = rule.freq == ICAL_DAILY_RECURRENCE || rule.freq == ICAL_WEEKLY_RECURRENCE ||
                             rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
            if (daysApart && rule.count == 0 && Date{dtstart.year, dtstart.month, dtstart.day} < resume) {
                icaltimetype from = dtstart;
                from.year = resume.year;
                from.month = resume.month;
                from.day = 1;
                icalrecur_iterator_set_start(it, from);
            }
            Date last = window_.seriesTo;
            last.year += 1;  // a margin for the difference between the series' zone and ours
            for (std::size_t steps = 0;; ++steps) {
                icaltimetype t = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(t)) break;
                if (steps == MAX_STEPS_PER_SERIES) {
                    problem(toLocal(t), facts,
                            "not imported from here on: the series takes too many steps to expand");
                    break;
                }
                t.zone = dtstart.zone;
                t.is_date = dtstart.is_date;
                if (untilDay && *untilDay < Date{t.year, t.month, t.day}) break;
                if (untilInstant && *untilInstant < instantOf(t)) break;
                if (last < Date{t.year, t.month, t.day}) break;
                if (!take(t)) break;
            }
            icalrecur_iterator_free(it);
        } else {
            take(dtstart);
        }
        if (tooMany) return;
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
            if (!take(t)) break;
        }
    }

    const ImportWindow& window_;
    ParsedFile& out_;
    std::map<std::string, std::set<long long>> overridden_;
};

}  // namespace

ParsedFile readEvents(std::string_view bytes, const ImportWindow& window) {
    QuietStandardError quiet;
    icalerror_set_errors_are_fatal(0);
    ParsedFile out;
    Roots roots;
    parse(bytes, roots);
    Reader reader(window, out);
    for (icalcomponent* root : roots.components) {
        if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) continue;
        out.calendar = true;
        if (endsInside(root)) out.endsInside = true;
        reader.readCalendar(root);
    }
    return out;
}

}  // namespace varnolik::ical
