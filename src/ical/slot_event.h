// A slot as a VEVENT (DTSTART at its local time, DURATION PT30M, SUMMARY, DTSTAMP, UID) and
// the calendar around events as text. libical writes the text: CRLF line ends, lines folded at
// 75 octets on character boundaries, and \ , ; and newlines escaped.
#pragma once

#include <libical/ical.h>

#include <set>
#include <string>

#include "ical/uid.h"

namespace varnolik::ical {

inline constexpr const char* PRODUCT_ID = "-//varnolik//varnolik-cli//EN";

enum class TimeForm {
    Zoned,     // local time with TZID and the zone's VTIMEZONE
    Floating,  // local time without a zone
    Utc,       // the local time converted to UTC
};

struct EventTimes {
    TimeForm form = TimeForm::Utc;
    std::string tzid;  // for Zoned
};

// How the local zone is written: with its IANA name when it has one, else in UTC;
// floating when asked.
EventTimes localEventTimes(bool floating);

// The local time of a slot's start.
icaltimetype slotStart(const SlotRef& slot);

// A new VEVENT; the caller owns it.
icalcomponent* slotEvent(const SlotRef& slot, const std::string& uid, const std::string& summary,
                         const EventTimes& times, icaltimetype dtstamp);

// The time now in UTC, whole seconds, for DTSTAMP.
icaltimetype stampNow();

// The head of a VCALENDAR (VERSION, PRODID and, for zoned times, the VTIMEZONE for these years),
// everything before its first event.
std::string calendarHead(const EventTimes& times, const std::set<int>& years);
inline constexpr const char* CALENDAR_TAIL = "END:VCALENDAR\r\n";

// A component as iCalendar text.
std::string componentText(icalcomponent* component);

}  // namespace varnolik::ical
