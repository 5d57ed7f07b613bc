// libical parses the file and writes it back whole, so that every property the calendar does
// not know (alarms, attendees, a location) goes back as it came.
#include "ical/vdir_event.h"

#include <libical/ical.h>

#include <cstdlib>
#include <stdexcept>

#include "ical/import_text.h"
#include "ical/slot_event.h"

namespace varnolik::ical {

namespace {

struct Component {
    icalcomponent* c;
    explicit Component(icalcomponent* component) : c(component) {}
    ~Component() {
        if (c) icalcomponent_free(c);
    }
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
};

icalcomponent* parsed(std::string_view bytes) {
    std::string text(bytes);
    icalcomponent* root = icalparser_parse_string(text.c_str());
    if (root == nullptr) throw std::runtime_error("cannot be read again");
    return root;
}

std::string componentString(icalcomponent* c) {
    char* text = icalcomponent_as_ical_string_r(c);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

struct SummaryChange {
    std::string summary;
    std::string_view prefix;
    std::string* before;
};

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
        if (!kept.empty()) kept += "\n";
        kept += "Before: ";
        kept += old;
        *change.before = old;
        icalcomponent_set_description(event, kept.c_str());
    }
    icalcomponent_set_summary(event, change.summary.c_str());
    int sequence = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)
                       ? icalcomponent_get_sequence(event)
                       : 0;
    icalcomponent_set_sequence(event, sequence + 1);
    icalcomponent_set_dtstamp(event, now);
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
    Component root{parsed(bytes)};
    icaltimetype now = stampNow();
    const SummaryChange change{std::string(summary), prefix, before};
    if (icalcomponent_isa(root.c) == ICAL_VEVENT_COMPONENT) changeSummary(root.c, uid, change, now);
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        changeSummary(e, uid, change, now);
    }
    return componentString(root.c);
}

std::string withUid(std::string_view bytes, std::string_view uid) {
    Component root{parsed(bytes)};
    const std::string text(uid);
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        icalcomponent_set_uid(e, text.c_str());
    }
    return componentString(root.c);
}

std::string slotEventFile(const SlotRef& slot, const std::string& uid, std::span<const std::uint8_t> shown) {
    EventTimes times = localEventTimes(false);
    Component event{slotEvent(slot, shown, uid, times, stampNow())};
    return calendarHead(times, {slot.date.year}) + componentText(event.c) + CALENDAR_TAIL;
}

}  // namespace varnolik::ical
