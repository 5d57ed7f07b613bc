// Building the VEVENT of a slot and the calendar's head. The head is made by libical as a whole
// VCALENDAR and cut before its END line, so that events can be streamed after it one by one.
#include "ical/slot_event.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "ical/ical_time.h"
#include "ical/local_zone.h"
#include "text/record_text.h"

namespace varnolik::ical {

namespace {

// Takes over a buffer libical allocated: the text is copied out, then the buffer goes back through
// libical's own free. Null means the writing failed and is thrown, not returned as empty text.
std::string takeText(char* text) {
    if (text == nullptr) throw std::runtime_error("libical could not write a component");
    std::string result(text);
    icalmemory_free_buffer(text);
    return result;
}

}  // namespace

// A zone without a name can't be given as a TZID, so its times are turned into UTC, which keeps
// the moment right without a VTIMEZONE.
EventTimes localEventTimes(bool floating) {
    if (floating) return EventTimes{TimeForm::Floating, ""};
    std::string name = localZoneName();
    if (name.empty()) return EventTimes{TimeForm::Utc, ""};
    return EventTimes{TimeForm::Zoned, name};
}

icaltimetype slotStart(const SlotRef& slot) {
    icaltimetype t = icaltime_null_time();
    t.year = slot.date.year;
    t.month = slot.date.month;
    t.day = slot.date.day;
    ClockTime start = halfHourStart(slot.halfHour);
    t.hour = start.hour;
    t.minute = start.minute;
    return t;
}

// The text is split by appointmentStart into a start and the rest. The slot's date always holds,
// while the hour and minute come from that start. The times' form then decides how DTSTART is
// written, except for an all-day entry, which is a plain date in every form.
icalcomponent* slotEvent(const SlotRef& slot, std::span<const std::uint8_t> shown, const std::string& uid,
                         const EventTimes& times, icaltimetype dtstamp) {
    const AppointmentStart when = appointmentStart(slot.halfHour, shown);
    // subspan past the end is undefined, so textFrom is held to the size; a text that is all start
    // gives an empty SUMMARY.
    const std::string summary = shownTextUtf8(shown.subspan(std::min(when.textFrom, shown.size())));
    icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(dtstamp));

    icaltimetype start = slotStart(slot);
    start.hour = when.time.hour;
    start.minute = when.time.minute;
    icalproperty* dtstart = nullptr;
    int seconds = 30 * 60;
    if (when.kind == StartKind::AllDay) {
        // A date in any zone: the day is the same everywhere it is read.
        icaltimetype day = icaltime_null_date();
        day.year = start.year;
        day.month = start.month;
        day.day = start.day;
        dtstart = icalproperty_new_dtstart(day);
        seconds = 24 * 60 * 60;
    } else if (times.form == TimeForm::Utc) {
        std::tm local{};
        local.tm_year = start.year - 1900;
        local.tm_mon = start.month - 1;
        local.tm_mday = start.day;
        local.tm_hour = start.hour;
        local.tm_min = start.minute;
        // Left to mktime to decide whether daylight time is in force on that date. With 0 here, a
        // summer 19:30 in Berlin would become 18:30 UTC instead of 17:30.
        local.tm_isdst = -1;
        std::time_t at = std::mktime(&local);
        std::tm utc{};
        ::gmtime_r(&at, &utc);
        dtstart = dateTimeProperty(ICAL_DTSTART_PROPERTY, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                   utc.tm_hour, utc.tm_min, utc.tm_sec, true);
    } else {
        dtstart = dateTimeProperty(ICAL_DTSTART_PROPERTY, start.year, start.month, start.day, start.hour,
                                   start.minute, 0, false);
        // Floating times share this branch and differ only in going without a TZID. The TZID has
        // to be the one calendarHead gave its VTIMEZONE, so both need the same EventTimes.
        if (times.form == TimeForm::Zoned)
            icalproperty_add_parameter(dtstart, icalparameter_new_tzid(times.tzid.c_str()));
    }
    icalcomponent_add_property(event, dtstart);
    // 1800 seconds become PT30M and 86400 become P1D, a duration in whole days as a DTSTART that
    // is a date requires.
    icalcomponent_add_property(event, icalproperty_new_duration(icaldurationtype_from_int(seconds)));
    icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
    return event;
}

icaltimetype stampNow() {
    return icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone());
}

// The caller writes the events after this text and then CALENDAR_TAIL, which is cut off here. The
// years should cover those of the events, since the VTIMEZONE is made for them alone; with no
// years it is left out.
std::string calendarHead(const EventTimes& times, const std::set<int>& years) {
    icalcomponent* calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid(PRODUCT_ID));
    if (times.form == TimeForm::Zoned && !years.empty())
        icalcomponent_add_component(calendar, localVtimezone(times.tzid, years));
    std::string text = componentText(calendar);
    icalcomponent_free(calendar);
    // The end is compared before it is cut, so that the resize can't take 15 bytes of something
    // else.
    std::string tail = CALENDAR_TAIL;
    if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        throw std::runtime_error("libical wrote a calendar without its end");
    text.resize(text.size() - tail.size());
    return text;
}

// The component stays the caller's to free; only the text buffer is released here.
std::string componentText(icalcomponent* component) {
    return takeText(icalcomponent_as_ical_string_r(component));
}

}  // namespace varnolik::ical
