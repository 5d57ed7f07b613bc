// The time zone a TZID names: the calendar file's own VTIMEZONE first, then an IANA name, then
// a Windows zone name ("Pacific Standard Time") through ICU's table. Nothing when none of them
// knows it: a start is never placed by a guessed zone. A file's own zone often begins later than
// its events (Apple writes its zones from 2007 on): before its first onset the system's zone of
// that name holds, and where the system has none, the offset in force before that onset.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnolik::ical {

// `calendar` is the VCALENDAR the event came in (or null). Its VTIMEZONE of that TZID is taken
// only when it has observances and each gives its onset and offsets; else only the name counts.
icaltimezone* resolveZone(icalcomponent* calendar, const char* tzid);

// The zone of this name that the system knows (an IANA name, plain or in libical's spelling, or
// a Windows name), whatever a calendar file says of it; null when there is none.
icaltimezone* namedZone(const char* tzid);

// Where a calendar's own VTIMEZONE begins: the earliest onset of its observances, as the local
// time it is written in (the offset before it in force) and that offset (its TZOFFSETFROM).
struct ZoneBeginning {
    icaltimetype onset;
    int offsetBefore = 0;  // seconds east of UTC
};
// Nothing for a zone of the system's own, or a VTIMEZONE that gives no onset.
std::optional<ZoneBeginning> beginningOf(icaltimezone* zone);

// The IANA name ICU gives a Windows zone name, if it knows one.
std::optional<std::string> ianaForWindowsZone(std::string_view windowsName);

}  // namespace varnolik::ical
