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
#include <unordered_map>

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
// Nothing for a zone of the system's own, or a VTIMEZONE that gives no onset. While a
// ZoneBeginnings lives, each zone's is worked out once.
std::optional<ZoneBeginning> beginningOf(icaltimezone* zone);

// A zone's beginning is asked for at every time read in it, and a zone written out with every
// onset as an RDATE has hundreds of them: while one of these lives, the beginning of each zone
// is found once and kept. The zones it has seen must stay as they are, and alive, until it ends
// (a file's calendars, for as long as the file is read); they are known by their address.
class ZoneBeginnings {
public:
    ZoneBeginnings();
    ~ZoneBeginnings();
    ZoneBeginnings(const ZoneBeginnings&) = delete;
    ZoneBeginnings& operator=(const ZoneBeginnings&) = delete;

private:
    friend std::optional<ZoneBeginning> beginningOf(icaltimezone* zone);
    std::unordered_map<icaltimezone*, std::optional<ZoneBeginning>> known_;
    ZoneBeginnings* outer_;
};

// The IANA name ICU gives a Windows zone name, if it knows one.
std::optional<std::string> ianaForWindowsZone(std::string_view windowsName);

}  // namespace varnolik::ical
