// A slot as a VEVENT (DTSTART at the appointment's start as its text gives it, DURATION PT30M or
// a whole day, SUMMARY without the start's words, DTSTAMP, UID) and the calendar around events as
// text. libical writes the text: CRLF line ends, lines folded at
// 75 octets on character boundaries, and \ , ; and newlines escaped.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <set>
#include <span>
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

// The local time of a slot's half-hour.
icaltimetype slotStart(const SlotRef& slot);

// A new VEVENT for the slot whose shown text (code page 437) is `shown`: at the start the text
// gives ("19:30 Dinner" at 19:30, "All day Neujahr" on the whole day, else the half-hour), its
// SUMMARY the text after that start. The caller owns it.
icalcomponent* slotEvent(const SlotRef& slot, std::span<const std::uint8_t> shown, const std::string& uid,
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
