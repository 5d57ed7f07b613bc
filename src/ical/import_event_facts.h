// What every occurrence of an event shares, read once from its VEVENT: its UID, version, text
// and length, and the arithmetic of days the reader of series needs with it.
#pragma once

#include <libical/ical.h>

#include <string>

#include "appointments/placement.h"
#include "calendar/date.h"
#include "ical/import_events.h"

namespace varnolik::ical {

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
long long dayNumber(int year, int month, int day);
// The length of an event with its start's zone attached: DTEND less DTSTART, else DURATION.
void readLength(EventFacts& facts, const icaltimetype& dtstart);
// The last day, in local time, of an occurrence that starts at `t` (`start` in local time): an
// end at midnight ends the day before.
Date lastDayOf(const EventFacts& facts, const icaltimetype& t, const EventStart& start);
// What every occurrence of an event shares: its UID, version and text.
EventFacts factsOf(icalcomponent* e, icalcomponent* calendar);

}  // namespace varnolik::ical
