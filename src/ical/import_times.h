// The times of an event as libical gives them, turned into what import works with: the zone a
// TZID names attached, the instant (seconds since the epoch) a time stands for, the local start,
// and DTSTAMP as the text versions are compared by.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

#include "appointments/placement.h"

namespace varnolik::ical {

// A time as written, given the zone its TZID names. False when the TZID names none (then
// `unknownTzid` holds it).
bool attachZone(icaltimetype& t, icalproperty* p, icalcomponent* calendar, std::string& unknownTzid);

// Seconds since the epoch of a time: a zone's own, UTC's, or for floating times and dates the
// local zone's.
long long instantOf(icaltimetype t);

// The start in local time (TZ); a date stays a whole day.
EventStart toLocal(icaltimetype t);

// The local day of the moment `seconds` after a time (not a date); nothing when the C library
// cannot say. A start that stands as written (one the local zone skips) is counted on from there.
std::optional<Date> localDayAfter(icaltimetype t, long long seconds);

// The start as written, for a report about an event whose zone is unknown.
EventStart asWritten(icaltimetype t);

// DTSTAMP in UTC as YYYYMMDDTHHMMSS; empty when the event has none.
std::string stampOf(icalcomponent* event);

}  // namespace varnolik::ical
