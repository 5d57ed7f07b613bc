// libical reads both versions and writes the merged one whole, so that every property neither
// side's change touched (alarms, attendees, a location, the server's own) goes back as it came.
// Events are matched by UID and RECURRENCE-ID as written; the property's value is compared as
// text, so a conflict seen twice is kept once.
#include "ical/vdir_conflict.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "ical/owned_component.h"
#include "ical/slot_event.h"

namespace varnolik::ical {

namespace {

std::string taken(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// The content line of a property, unfolded and without its line end.
std::string contentLine(icalproperty* property) {
    std::string folded = taken(icalproperty_as_ical_string_r(property));
    std::string line;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (folded[i] == '\r' || folded[i] == '\n') {
            // A line end followed by a blank is a fold; any other ends the line.
            std::size_t next =
                folded[i] == '\r' && i + 1 < folded.size() && folded[i + 1] == '\n' ? i + 2 : i + 1;
            if (next < folded.size() && (folded[next] == ' ' || folded[next] == '\t')) {
                i = next;
                continue;
            }
            break;
        }
        line += folded[i];
    }
    return line;
}

bool isOther(icalproperty* property) {
    const char* name = icalproperty_get_x_name(property);
    return name != nullptr && std::string_view(name) == OTHER_VERSION_PROPERTY;
}

std::vector<icalproperty*> othersOf(icalcomponent* event) {
    std::vector<icalproperty*> found;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        if (isOther(p)) found.push_back(p);
    }
    return found;
}

std::string otherValue(icalproperty* property) {
    const char* value = icalproperty_get_x(property);
    return value ? value : "";
}

void removeAll(icalcomponent* event, icalproperty_kind kind) {
    while (icalproperty* p = icalcomponent_get_first_property(event, kind)) {
        icalcomponent_remove_property(event, p);
        icalproperty_free(p);
    }
}

// From the component and every one inside it: a damaged file can hold an event inside another.
void removeOthers(icalcomponent* component) {
    for (icalproperty* p : othersOf(component)) {
        icalcomponent_remove_property(component, p);
        icalproperty_free(p);
    }
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        removeOthers(c);
    }
}

// What a damaged file put inside a component goes: an event holds only its alarms, a zone only
// its observances.
void keepOnlyInside(icalcomponent* component, std::initializer_list<icalcomponent_kind> kinds) {
    std::vector<icalcomponent*> other;
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        if (std::find(kinds.begin(), kinds.end(), icalcomponent_isa(c)) == kinds.end()) other.push_back(c);
    }
    for (icalcomponent* c : other) {
        icalcomponent_remove_component(component, c);
        icalcomponent_free(c);
    }
}

void addOther(icalcomponent* event, const std::string& value) {
    for (icalproperty* p : othersOf(event)) {
        if (otherValue(p) == value) return;
    }
    icalproperty* property = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(property, OTHER_VERSION_PROPERTY);
    icalcomponent_add_property(event, property);
}

bool isSeries(icalcomponent* event) {
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
           icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr;
}

// What one side's change is made of: the SUMMARY and, but for a series, the times.
std::vector<icalproperty_kind> changedKinds(bool series) {
    if (series) return {ICAL_SUMMARY_PROPERTY};
    return {ICAL_SUMMARY_PROPERTY, ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY};
}

// The content lines of those properties, in that order, one a line.
std::string linesOf(icalcomponent* event, const std::vector<icalproperty_kind>& kinds) {
    std::string lines;
    for (icalproperty_kind kind : kinds) {
        for (icalproperty* p = icalcomponent_get_first_property(event, kind); p != nullptr;
             p = icalcomponent_get_next_property(event, kind)) {
            if (!lines.empty()) lines += '\n';
            lines += contentLine(p);
        }
    }
    return lines;
}

// The times and SUMMARY of a series' master are kept in the property too, so that its copy
// stands where the series begins.
std::string otherLines(icalcomponent* event) { return linesOf(event, changedKinds(false)); }

void takeFrom(icalcomponent* into, icalcomponent* from, const std::vector<icalproperty_kind>& kinds) {
    for (icalproperty_kind kind : kinds) removeAll(into, kind);
    for (icalproperty_kind kind : kinds) {
        for (icalproperty* p = icalcomponent_get_first_property(from, kind); p != nullptr;
             p = icalcomponent_get_next_property(from, kind)) {
            icalcomponent_add_property(into, icalproperty_new_clone(p));
        }
    }
}

std::string recurrenceKey(icalcomponent* event) {
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    return id ? contentLine(id) : "";
}

// A calendar's events by recurrence id; nothing, with the reason, when it is not one calendar of
// events of one UID.
struct Events {
    std::string uid;
    std::vector<std::pair<std::string, icalcomponent*>> byKey;  // in the file's order
    std::string problem;
};

Events eventsOf(icalcomponent* root) {
    Events events;
    if (root == nullptr || icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        events.problem = "is not an iCalendar calendar";
        return events;
    }
    std::set<std::string> uids;
    std::set<std::pair<std::string, std::string>> keys;
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        const char* uid = icalcomponent_get_uid(e);
        uids.insert(uid ? uid : "");
        std::string key = recurrenceKey(e);
        if (!keys.insert({uid ? uid : "", key}).second) {
            events.problem = key.empty() ? "holds the same event twice" : "holds the same occurrence twice";
            return events;
        }
        events.byKey.emplace_back(key, e);
    }
    if (events.byKey.empty()) {
        events.problem = "holds no event";
    } else if (uids.size() > 1) {
        events.problem = "holds more than one event (" + std::to_string(uids.size()) + " UIDs)";
    } else if (uids.begin()->empty()) {
        events.problem = "holds an event without a UID";
    } else {
        events.uid = *uids.begin();
    }
    return events;
}

icalcomponent* parsedOrNull(std::string_view bytes) {
    std::string text(bytes);
    return icalparser_parse_string(text.c_str());
}

icalcomponent* parsed(std::string_view bytes) {
    icalcomponent* root = parsedOrNull(bytes);
    if (root == nullptr) throw std::runtime_error("cannot be read as iCalendar");
    return root;
}

std::set<std::string> zoneIds(icalcomponent* root) {
    std::set<std::string> ids;
    for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); z != nullptr;
         z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        if (icalproperty* id = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY))
            ids.insert(icalproperty_get_tzid(id));
    }
    return ids;
}

// The zones ours names that theirs lacks, so that our times still read in the merged file.
void addMissingZones(icalcomponent* into, icalcomponent* from) {
    std::set<std::string> have = zoneIds(into);
    for (icalcomponent* z = icalcomponent_get_first_component(from, ICAL_VTIMEZONE_COMPONENT); z != nullptr;
         z = icalcomponent_get_next_component(from, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
        if (id && !have.count(icalproperty_get_tzid(id)))
            icalcomponent_add_component(into, icalcomponent_new_clone(z));
    }
}

// FNV-1a, twice over, for a UID that the same two texts give on every machine.
std::uint64_t fnv(std::string_view first, std::string_view second) {
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    add(first);
    add(std::string_view("\0", 1));
    add(second);
    return hash;
}

std::string copyUid(const std::string& uid, const std::string& value) {
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(fnv(uid, value)),
                  static_cast<unsigned long long>(fnv(value, uid)));
    return "varnolik-conflict-" + std::string(hex);
}

// The event as it would be with the other SUMMARY and times, a single event under the copy's UID.
std::string copyFile(icalcomponent* root, icalcomponent* event, const std::string& uid,
                     const std::string& value) {
    // The calendar's own lines and its zones, and the one event: nothing else of the file.
    OwnedComponent calendar{icalcomponent_new(ICAL_VCALENDAR_COMPONENT)};
    for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(root, ICAL_ANY_PROPERTY)) {
        icalcomponent_add_property(calendar.c, icalproperty_new_clone(p));
    }
    for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); z != nullptr;
         z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        icalcomponent* zone = icalcomponent_new_clone(z);
        keepOnlyInside(zone, {ICAL_XSTANDARD_COMPONENT, ICAL_XDAYLIGHT_COMPONENT});
        icalcomponent_add_component(calendar.c, zone);
    }
    icalcomponent* copy = icalcomponent_new_clone(event);
    icalcomponent_add_component(calendar.c, copy);
    keepOnlyInside(copy, {ICAL_VALARM_COMPONENT});
    removeOthers(calendar.c);
    for (icalproperty_kind kind :
         {ICAL_RECURRENCEID_PROPERTY, ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
          ICAL_SUMMARY_PROPERTY, ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY}) {
        removeAll(copy, kind);
    }
    std::size_t from = 0;
    while (from <= value.size()) {
        std::size_t end = value.find('\n', from);
        if (end == std::string::npos) end = value.size();
        std::string line = value.substr(from, end - from);
        from = end + 1;
        if (line.empty()) continue;
        // Only what the value is made of: a line of another kind (a damaged or a foreign value)
        // does not get into the copy.
        icalproperty* p = icalproperty_new_from_string(line.c_str());
        if (p == nullptr) continue;
        std::vector<icalproperty_kind> kinds = changedKinds(false);
        if (std::find(kinds.begin(), kinds.end(), icalproperty_isa(p)) != kinds.end()) {
            icalcomponent_add_property(copy, p);
        } else {
            icalproperty_free(p);
        }
    }
    icalcomponent_set_uid(copy, uid.c_str());
    icalcomponent_set_dtstamp(copy, stampNow());
    return taken(icalcomponent_as_ical_string_r(calendar.c));
}

}  // namespace

Resolved resolveVersions(std::string_view ours, std::string_view theirs) {
    Resolved resolved;
    OwnedComponent a{parsedOrNull(ours)};
    OwnedComponent b{parsedOrNull(theirs)};
    Events mine = eventsOf(a.c);
    Events other = eventsOf(b.c);
    if (!mine.problem.empty() || !other.problem.empty()) {
        resolved.reason =
            !mine.problem.empty() ? "the first file " + mine.problem : "the second file " + other.problem;
        return resolved;
    }
    if (mine.uid != other.uid) {
        resolved.reason = "the two files hold different events (UIDs " + mine.uid + " and " + other.uid + ")";
        return resolved;
    }
    if (ours == theirs) {
        resolved.outcome = Resolved::Outcome::Same;
        return resolved;
    }
    std::map<std::string, icalcomponent*> ourEvents(mine.byKey.begin(), mine.byKey.end());
    std::set<std::string> theirKeys;
    for (auto& [key, event] : other.byKey) {
        theirKeys.insert(key);
        auto found = ourEvents.find(key);
        if (found == ourEvents.end()) continue;
        icalcomponent* our = found->second;
        std::vector<icalproperty_kind> kinds = changedKinds(isSeries(event));
        if (linesOf(our, kinds) != linesOf(event, kinds)) {
            std::string value = otherLines(event);
            takeFrom(event, our, kinds);
            addOther(event, value);
            ++resolved.kept;
        }
        for (icalproperty* p : othersOf(our)) addOther(event, otherValue(p));
    }
    for (auto& [key, event] : mine.byKey) {
        if (!theirKeys.count(key)) icalcomponent_add_component(b.c, icalcomponent_new_clone(event));
    }
    addMissingZones(b.c, a.c);
    resolved.outcome = Resolved::Outcome::Merged;
    resolved.text = taken(icalcomponent_as_ical_string_r(b.c));
    return resolved;
}

std::vector<OtherVersion> otherVersions(std::string_view bytes) {
    OwnedComponent root{parsed(bytes)};
    std::vector<OtherVersion> versions;
    if (icalcomponent_isa(root.c) != ICAL_VCALENDAR_COMPONENT) return versions;
    // Taken first: making a copy walks the calendar's components, with the one walker it has.
    std::vector<icalcomponent*> events;
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        events.push_back(e);
    }
    for (icalcomponent* e : events) {
        const char* uid = icalcomponent_get_uid(e);
        if (uid == nullptr) continue;
        for (icalproperty* p : othersOf(e)) {
            std::string value = otherValue(p);
            std::string copy = copyUid(uid, value);
            versions.push_back({copy, copyFile(root.c, e, copy, value)});
        }
    }
    return versions;
}

std::string withoutOtherVersions(std::string_view bytes) {
    OwnedComponent root{parsed(bytes)};
    removeOthers(root.c);
    return taken(icalcomponent_as_ical_string_r(root.c));
}

bool mayCarryOtherVersions(std::string_view bytes) {
    // libical and the servers write property names in capitals.
    return bytes.find(OTHER_VERSION_PROPERTY) != std::string_view::npos;
}

}  // namespace varnolik::ical
