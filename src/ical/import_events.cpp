// Reading a file in two passes through libical's parser (which unfolds lines, unescapes text
// and marks what it could not read with X-LIC-ERROR properties): first the zones and overrides
// of each calendar wherever they stand, then its events one at a time as each ends.
#include "ical/import_events.h"

#include <libical/ical.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ical/ical_parse.h"
#include "ical/import_event_reader.h"
#include "ical/import_zones.h"

namespace varnolik::ical {

namespace {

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
    EventPass(const Calendars& calendars, EventReader& reader, ParsedFile& out)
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
    EventReader& reader_;
    ParsedFile& out_;
    std::size_t read_ = 0;  // the calendars read to their END
    std::size_t overridesTaken_ = 0;
    std::vector<std::string> outside_;  // as said
    std::vector<CalendarDamage> calendarDamage_;
};

// What is read kept in the result.
class ParsedFileSink : public EventSink {
public:
    explicit ParsedFileSink(ParsedFile& out) : out_(out) {}

    void occurrence(Occurrence o) override { out_.occurrences.push_back(std::move(o)); }

    void version(const std::string& uid, const EventVersion& version, bool master) override {
        keepLatest(out_.versions, uid, version);
        if (master) keepLatest(out_.masterVersions, uid, version);
    }

private:
    static void keepLatest(std::map<std::string, EventVersion>& versions, const std::string& uid,
                           const EventVersion& version) {
        auto [at, fresh] = versions.try_emplace(uid, version);
        if (!fresh && at->second < version) at->second = version;
    }

    ParsedFile& out_;
};

}  // namespace

ParsedFile readEvents(ByteSource& source, const ImportWindow& window, EventSink* sink) {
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
    ParsedFileSink kept(out);
    EventReader reader(window, out, sink != nullptr ? *sink : kept);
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
