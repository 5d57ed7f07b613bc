// The time zone a TZID names: the calendar file's own VTIMEZONE first, then an IANA name, then
// a Windows zone name ("Pacific Standard Time") through ICU's table. Nothing when none of them
// knows it: a start is never placed by a guessed zone.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnolik::ical {

// `calendar` is the VCALENDAR the event came in (or null).
icaltimezone* resolveZone(icalcomponent* calendar, const char* tzid);

// The IANA name ICU gives a Windows zone name, if it knows one.
std::optional<std::string> ianaForWindowsZone(std::string_view windowsName);

}  // namespace varnolik::ical
