// An event's own facts, as libical gives them.
#include "ical/import_event_facts.h"

#include <algorithm>
#include <string_view>

#include "ical/ical_parse.h"
#include "ical/import_times.h"

namespace varnolik::ical {

namespace {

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

}  // namespace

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

}  // namespace varnolik::ical
