// The local time zone as an export writes it: its IANA name (from TZ, else /etc/localtime) and
// a VTIMEZONE made from the system's own zone data, trimmed to the years exported. The rules
// are written out as the dates they take effect (RDATE), one per change, so every reader gets
// the same offsets the C library gives and no RRULE with an UNTIL can be misread.
#pragma once

#include <libical/ical.h>

#include <set>
#include <string>

namespace varnolik::ical {

// The IANA name of the local zone, or empty when it has none (TZ a POSIX rule such as
// "CET-1CEST", a zone file outside the zone directory, no /etc/localtime).
std::string localZoneName();

// A VTIMEZONE with TZID `tzid` for the process's local zone, exact for every local time of the
// given years. The caller owns the component.
icalcomponent* localVtimezone(const std::string& tzid, const std::set<int>& years);

}  // namespace varnolik::ical
