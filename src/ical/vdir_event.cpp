// libical parses the file and writes it back whole, so that every property the calendar does
// not know (alarms, attendees, a location) goes back as it came.
#include "ical/vdir_event.h"

#include <libical/ical.h>

#include <cstdlib>
#include <stdexcept>

#include "ical/import_text.h"
#include "ical/import_times.h"
#include "ical/owned_component.h"
#include "ical/slot_event.h"

namespace varnolik::ical {

namespace {

// Copies the view first, because libical wants a null-terminated string. The caller owns the tree
// that comes back, and each caller here hands it straight to an OwnedComponent.
icalcomponent* parsed(std::string_view bytes) {
    std::string text(bytes);
    icalcomponent* root = icalparser_parse_string(text.c_str());
    if (root == nullptr) throw std::runtime_error("cannot be read again");
    return root;
}

// The `_r` call gives a heap buffer that the caller must free, so the text is copied out before
// the free. A null result becomes an empty string.
std::string componentString(icalcomponent* c) {
    char* text = icalcomponent_as_ical_string_r(c);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// What changeSummary needs to know. `prefix` is only a view, so it must outlive the call. With
// `before` null the old SUMMARY is not kept in the DESCRIPTION, which is how withOverride and
// withSlotTimes use it.
struct SummaryChange {
    std::string summary;
    std::string_view prefix;
    std::string* before;
};

// Changes nothing unless the event has this UID and no RECURRENCE-ID, so callers may pass it every
// event of a file. A caller that means to change an override must take its RECURRENCE-ID off
// first.
void changeSummary(icalcomponent* event, std::string_view uid, const SummaryChange& change,
                   icaltimetype now) {
    const char* its = icalcomponent_get_uid(event);
    if (its == nullptr || uid != its) return;
    if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) return;
    const char* old = icalcomponent_get_summary(event);
    if (change.before && old != nullptr && old != change.summary &&
        toSlotText(change.prefix, old).changed()) {
        // The slot showed it cut or spelt otherwise: the whole of it stays where the phone shows it.
        const char* description = icalcomponent_get_description(event);
        std::string kept = description ? description : "";
        // A DESCRIPTION of "Bring pens" becomes "Bring pens", a newline and "Before: " with the
        // old SUMMARY; an empty one starts at "Before: ".
        if (!kept.empty()) kept += "\n";
        kept += "Before: ";
        kept += old;
        *change.before = old;
        icalcomponent_set_description(event, kept.c_str());
    }
    // `old` points into the SUMMARY property that this call overwrites, so both copies of it have
    // to be made before this line.
    icalcomponent_set_summary(event, change.summary.c_str());
    // A missing SEQUENCE counts as 0: the first change writes 1, and a 4 becomes 5.
    int sequence = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)
                       ? icalcomponent_get_sequence(event)
                       : 0;
    icalcomponent_set_sequence(event, sequence + 1);
    icalcomponent_set_dtstamp(event, now);
    // An existing LAST-MODIFIED is changed in place, so the event never gets a second one from
    // here.
    icalproperty* modified = icalcomponent_get_first_property(event, ICAL_LASTMODIFIED_PROPERTY);
    if (modified) {
        icalproperty_set_lastmodified(modified, now);
    } else {
        icalcomponent_add_property(event, icalproperty_new_lastmodified(now));
    }
}

}  // namespace

std::string withSummary(std::string_view bytes, std::string_view uid, std::string_view summary,
                        std::string_view prefix, std::string* before) {
    OwnedComponent root{parsed(bytes)};
    icaltimetype now = stampNow();
    const SummaryChange change{std::string(summary), prefix, before};
    // The text may be a bare VEVENT with no calendar around it. The root is then the event itself,
    // and the loop below, which sees only children, would miss it.
    if (icalcomponent_isa(root.c) == ICAL_VEVENT_COMPONENT) changeSummary(root.c, uid, change, now);
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        changeSummary(e, uid, change, now);
    }
    return componentString(root.c);
}

namespace {

// The time a property holds, with the zone its TZID names; nothing when the zone is not known.
std::optional<icaltimetype> zonedTime(icalproperty* p, icaltimetype t, icalcomponent* root) {
    std::string unknown;
    if (icaltime_is_null_time(t) || !attachZone(t, p, root, unknown)) return std::nullopt;
    return t;
}

// The new property `made` with the time, written as `like` writes its own (the same TZID).
icalproperty* timeLike(icalproperty* like, icalproperty* made, icaltimetype t) {
    icalproperty_set_value(made, t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
    // A property owns its parameters, so `made` gets a clone and `like` keeps its own TZID.
    if (icalparameter* tzid = icalproperty_get_first_parameter(like, ICAL_TZID_PARAMETER))
        icalproperty_add_parameter(made, icalparameter_new_clone(tzid));
    return made;
}

// Asks for the first property again on each turn, since the one just found is gone from the list.
// Removing only detaches a property, so it must be freed as well.
void removeAll(icalcomponent* event, icalproperty_kind kind) {
    while (icalproperty* p = icalcomponent_get_first_property(event, kind)) {
        icalcomponent_remove_property(event, p);
        icalproperty_free(p);
    }
}

}  // namespace

// Looks first for an override already at `instant` and changes that one. Otherwise it walks the
// series' RRULE to the occurrence, clones the series into a single event there, and adds the clone
// to the calendar. It gives nothing when there is no series, DTSTART or RRULE, when the start's
// zone is unknown, or when the rule does not land on `instant`.
std::optional<std::string> withOverride(std::string_view bytes, std::string_view uid, long long instant,
                                        std::string_view summary) {
    OwnedComponent root{parsed(bytes)};
    icaltimetype now = stampNow();
    const SummaryChange change{std::string(summary), {}, nullptr};
    icalcomponent* series = nullptr;
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        const char* its = icalcomponent_get_uid(e);
        if (its == nullptr || uid != its) continue;
        icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
        if (rid == nullptr) {
            // The search goes on after the series is found, because its overrides may come later
            // in the file.
            series = e;
            continue;
        }
        std::optional<icaltimetype> replaced = zonedTime(rid, icalproperty_get_recurrenceid(rid), root.c);
        if (replaced && instantOf(*replaced) == instant) {
            // The override is there already: its SUMMARY changes, as a single event's would.
            icalcomponent_remove_property(e, rid);
            changeSummary(e, uid, change, now);
            icalcomponent_add_property(e, rid);
            return componentString(root.c);
        }
    }
    if (series == nullptr) return std::nullopt;
    icalproperty* startProperty = icalcomponent_get_first_property(series, ICAL_DTSTART_PROPERTY);
    icalproperty* rule = icalcomponent_get_first_property(series, ICAL_RRULE_PROPERTY);
    if (startProperty == nullptr || rule == nullptr) return std::nullopt;
    std::optional<icaltimetype> first =
        zonedTime(startProperty, icalproperty_get_dtstart(startProperty), root.c);
    if (!first) return std::nullopt;
    // The occurrence as the rule gives it, walked to from the series' start.
    std::optional<icaltimetype> start;
    icalrecur_iterator* walk = icalrecur_iterator_new(icalproperty_get_rrule(rule), *first);
    if (walk == nullptr) return std::nullopt;
    // The rule gives its times in ascending order, so the walk can stop at the first one not
    // before `instant`. For a daily 09:00 rule from 1 March and an instant of 3 March 09:00, the
    // third step matches; with 3 March 08:00 the same step is past it and `start` stays empty. The
    // step limit bounds a rule that has no end.
    for (int step = 0; step < 200000; ++step) {
        icaltimetype t = icalrecur_iterator_next(walk);
        if (icaltime_is_null_time(t)) break;
        // instantOf must count the time in the series' own zone, or it could not be compared with
        // `instant`.
        t.zone = first->zone;
        long long at = instantOf(t);
        if (at == instant) start = t;
        if (at >= instant) break;
    }
    icalrecur_iterator_free(walk);
    if (!start) return std::nullopt;

    // The clone brings the place, notes and alarms along. Whatever would make it repeat is
    // removed, and DTSTART is written anew.
    icalcomponent* occurrence = icalcomponent_new_clone(series);
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                   ICAL_EXRULE_PROPERTY, ICAL_DTSTART_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
        removeAll(occurrence, kind);
    icalcomponent_add_property(occurrence,
                               timeLike(startProperty, icalproperty_new(ICAL_DTSTART_PROPERTY), *start));
    if (icalproperty* end = icalcomponent_get_first_property(occurrence, ICAL_DTEND_PROPERTY)) {
        // The same length as the series' own first occurrence.
        icaltimetype was = icalproperty_get_dtend(end);
        // Moves the end by as much as the start moved: a series first held Monday 09:00 to 10:00,
        // at the occurrence a week later, has its end moved 7 days. A series with DURATION instead
        // of DTEND needs no such step.
        icaltimetype moved = icaltime_add(was, icaltime_subtract(*start, *first));
        moved.zone = was.zone;
        // The clone keeps the end's own parameters, its TZID among them; only the value is
        // replaced.
        icalproperty* kept = icalproperty_new_clone(end);
        icalcomponent_remove_property(occurrence, end);
        icalproperty_free(end);
        icalproperty_set_value(kept,
                               moved.is_date ? icalvalue_new_date(moved) : icalvalue_new_datetime(moved));
        icalcomponent_add_property(occurrence, kept);
    }
    // Only the SUMMARY differs from the series, so the RECURRENCE-ID is the same time as the
    // DTSTART. A later call for this instant finds the override by it.
    icalcomponent_add_property(occurrence,
                               timeLike(startProperty, icalproperty_new(ICAL_RECURRENCEID_PROPERTY), *start));
    // changeSummary leaves overrides alone: the property goes on last.
    icalproperty* rid = icalcomponent_get_first_property(occurrence, ICAL_RECURRENCEID_PROPERTY);
    icalcomponent_remove_property(occurrence, rid);
    changeSummary(occurrence, uid, change, now);
    icalcomponent_add_property(occurrence, rid);
    // The calendar owns the clone from here on, so it is not freed separately.
    icalcomponent_add_component(root.c, occurrence);
    return componentString(root.c);
}

// Overrides get the new UID too, since the UID is what ties them to their series.
std::string withUid(std::string_view bytes, std::string_view uid) {
    OwnedComponent root{parsed(bytes)};
    const std::string text(uid);
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        icalcomponent_set_uid(e, text.c_str());
    }
    return componentString(root.c);
}

// Builds a fresh event from the slot and carries its times and SUMMARY over into the file's own
// event, passing over overrides.
std::string withSlotTimes(std::string_view bytes, const SlotRef& slot, const std::string& uid,
                          std::span<const std::uint8_t> shown) {
    OwnedComponent root{parsed(bytes)};
    EventTimes times = localEventTimes(false);
    OwnedComponent fresh{slotEvent(slot, shown, uid, times, stampNow())};
    icalcomponent* event = nullptr;
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        const char* its = icalcomponent_get_uid(e);
        if (its != nullptr && uid == its && !icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
            event = e;
    }
    // Only the Zoned form needs a VTIMEZONE in the file with the same TZID; for other forms the
    // check is already met.
    bool zoneThere = times.form != TimeForm::Zoned;
    for (icalcomponent* z = icalcomponent_get_first_component(root.c, ICAL_VTIMEZONE_COMPONENT);
         z != nullptr && !zoneThere; z = icalcomponent_get_next_component(root.c, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* tzid = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
        zoneThere = tzid != nullptr && times.tzid == icalproperty_get_tzid(tzid);
    }
    // This fallback takes nothing from `bytes`: the old place, notes and alarms are not in the
    // result.
    if (event == nullptr || !zoneThere) return slotEventFile(slot, uid, shown);
    // All three kinds are cleared because an event may hold DTEND or DURATION but not both; an old
    // DURATION must not stay beside a new DTEND.
    for (icalproperty_kind kind : {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY}) {
        removeAll(event, kind);
        for (icalproperty* p = icalcomponent_get_first_property(fresh.c, kind); p != nullptr;
             p = icalcomponent_get_next_property(fresh.c, kind))
            icalcomponent_add_property(event, icalproperty_new_clone(p));
    }
    const char* summary = icalcomponent_get_summary(fresh.c);
    changeSummary(event, uid, SummaryChange{summary ? summary : "", {}, nullptr}, stampNow());
    return componentString(root.c);
}

// Joins the text from its parts without a calendar tree. The head and the event are given the same
// `times`, so both speak of the same local zone.
std::string slotEventFile(const SlotRef& slot, const std::string& uid, std::span<const std::uint8_t> shown) {
    EventTimes times = localEventTimes(false);
    OwnedComponent event{slotEvent(slot, shown, uid, times, stampNow())};
    return calendarHead(times, {slot.date.year}) + componentText(event.c) + CALENDAR_TAIL;
}

}  // namespace varnolik::ical
