// Times from libical to local starts and instants. A floating time and a date are the local
// zone's; a start whose instant the C library cannot turn into a local time gets year 0, which no
// calendar has.
#include "ical/import_times.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "ical/import_zones.h"

namespace varnolik::ical {

namespace {

const char* tzidOf(icalproperty* p) {
    icalparameter* param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    return param != nullptr ? icalparameter_get_tzid(param) : nullptr;
}

// Seconds since the epoch of a time in a zone. A file's own zone holds from its first onset on;
// before it, the system's zone of that name, or the offset that onset is written in.
long long zonedInstant(icaltimetype t) {
    // libical's times hold their zone as const; its lookups take it as it is.
    icaltimezone* zone = const_cast<icaltimezone*>(t.zone);
    if (std::optional<ZoneBeginning> begins = beginningOf(zone)) {
        icaltimetype written = t;
        written.zone = nullptr;
        long long local = static_cast<long long>(icaltime_as_timet(written));
        if (local < static_cast<long long>(icaltime_as_timet(begins->onset))) {
            if (icaltimezone* named = namedZone(icaltimezone_get_tzid(zone))) {
                t.zone = named;
                return static_cast<long long>(icaltime_as_timet_with_zone(t, named));
            }
            return local - begins->offsetBefore;
        }
    }
    return static_cast<long long>(icaltime_as_timet_with_zone(t, zone));
}

}  // namespace

bool attachZone(icaltimetype& t, icalproperty* p, icalcomponent* calendar, std::string& unknownTzid) {
    if (t.is_date || icaltime_is_utc(t)) return true;
    const char* tzid = tzidOf(p);
    if (tzid == nullptr) {
        t.zone = nullptr;  // floating: local time
        return true;
    }
    icaltimezone* zone = resolveZone(calendar, tzid);
    if (zone == nullptr) {
        unknownTzid = tzid;
        return false;
    }
    t.zone = zone;
    return true;
}

long long instantOf(icaltimetype t) {
    if (!t.is_date && t.zone != nullptr) return zonedInstant(t);
    std::tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.is_date ? 0 : t.hour;
    local.tm_min = t.is_date ? 0 : t.minute;
    local.tm_sec = t.is_date ? 0 : t.second;
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local));
}

EventStart toLocal(icaltimetype t) {
    EventStart start;
    if (t.is_date || t.zone == nullptr) {
        start.date = {t.year, t.month, t.day};
        start.allDay = t.is_date;
        start.time = t.is_date ? ClockTime{} : ClockTime{t.hour, t.minute};
        return start;
    }
    std::time_t instant = static_cast<std::time_t>(zonedInstant(t));
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) {
        start.date = {0, 1, 1};
        return start;
    }
    start.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    start.time = ClockTime{local.tm_hour, local.tm_min};
    return start;
}

EventStart asWritten(icaltimetype t) {
    EventStart start;
    start.date = {t.year, t.month, t.day};
    start.allDay = t.is_date;
    start.time = t.is_date ? ClockTime{} : ClockTime{t.hour, t.minute};
    return start;
}

std::string stampOf(icalcomponent* event) {
    icalproperty* p = icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY);
    if (p == nullptr) return {};
    icaltimetype t = icalproperty_get_dtstamp(p);
    if (icaltime_is_null_time(t)) return {};
    if (!icaltime_is_utc(t) && !t.is_date) {
        // DTSTAMP is UTC by definition; a floating one is taken as such.
        t.zone = icaltimezone_get_utc_timezone();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day,
                  t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute, t.is_date ? 0 : t.second);
    return text;
}

}  // namespace varnolik::ical
