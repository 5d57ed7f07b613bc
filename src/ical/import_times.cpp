// Times from libical to local starts and instants. A floating time and a date are the local
// zone's; a zoned time the zone skips or has twice is read as RFC 5545 says, but one the local
// zone skips stands as written; a start whose instant the C library cannot turn into a local time gets year
// 0, which no calendar has.
#include "ical/import_times.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "ical/import_zones.h"
#include "ical/local_zone.h"

namespace varnolik::ical {

namespace {

const char* tzidOf(icalproperty* p) {
    icalparameter* param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    return param != nullptr ? icalparameter_get_tzid(param) : nullptr;
}

// What a zone's offsets are, instant by instant. A file's own zone holds from its first onset
// on; before it, the system's zone of that name, else the offset that onset is written in.
class ZoneClock {
public:
    explicit ZoneClock(icaltimezone* zone) : zone_(zone), begins_(beginningOf(zone)) {
        if (begins_) {
            beginsAt_ = static_cast<long long>(icaltime_as_timet(begins_->onset)) - begins_->offsetBefore;
            before_ = namedZone(icaltimezone_get_tzid(zone));
        }
    }

    // Seconds east of UTC at `instant`.
    int offsetAt(long long instant) const {
        icaltimezone* zone = zone_;
        if (begins_ && instant < beginsAt_) {
            if (before_ == nullptr) return begins_->offsetBefore;
            zone = before_;
        }
        if (zone == icaltimezone_get_utc_timezone()) return 0;
        icaltimetype utc = icaltime_from_timet_with_zone(static_cast<std::time_t>(instant), 0,
                                                         icaltimezone_get_utc_timezone());
        int daylight = 0;
        return icaltimezone_get_utc_offset_of_utc_time(zone, &utc, &daylight);
    }

private:
    icaltimezone* zone_;
    std::optional<ZoneBeginning> begins_;
    long long beginsAt_ = 0;
    icaltimezone* before_ = nullptr;
};

struct ZonedInstant {
    long long instant = 0;
    bool exists = true;  // false: the written time falls in a gap of the zone (a clock put forward)
};

// A local time of a zone as an instant. One the zone has twice (the autumn night) is its first;
// one it skips (the spring night) is read with the offset before the gap, so 2:30 on the
// night Berlin goes to summer time is 3:30 summer time.
ZonedInstant zonedInstant(icaltimetype t) {
    // libical's times hold their zone as const; its lookups take it as it is.
    ZoneClock clock(const_cast<icaltimezone*>(t.zone));
    icaltimetype written = t;
    written.zone = nullptr;
    long long local = static_cast<long long>(icaltime_as_timet(written));
    // Every offset in force within a day and a half either way: no zone is further than that
    // from UTC, so the instant sought lies among them.
    constexpr long long HALF_DAY = 12 * 60 * 60;
    std::optional<int> first;
    std::optional<int> largest;
    for (long long step = -3; step <= 3; ++step) {
        int offset = clock.offsetAt(local + step * HALF_DAY);
        if (!largest || offset > *largest) largest = offset;
        if (clock.offsetAt(local - offset) == offset && (!first || offset > *first)) first = offset;
    }
    if (first) return ZonedInstant{local - *first, true};
    // A forward change jumps from the offset before it to the largest: just before the local
    // time's instant under that largest offset, the old one was in force.
    return ZonedInstant{local - clock.offsetAt(local - *largest), false};
}

// The zone is the one the local time is kept in (TZ), by its IANA or its Windows name.
bool isLocalZone(icaltimezone* zone) {
    const char* tzid = icaltimezone_get_tzid(zone);
    std::string local = localZoneName();
    if (tzid == nullptr || local.empty()) return false;
    icaltimezone* named = namedZone(tzid);
    return named != nullptr && named == namedZone(local.c_str());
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
    if (!t.is_date && t.zone != nullptr) return zonedInstant(t).instant;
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

// The calendar keeps a start to the minute: a time with seconds is taken at its nearest minute,
// half a minute up (09:00:30 is 9:01, off the half-hour and so written before the text; 09:00:29
// is the 9:00 slot's own start).
EventStart toLocal(icaltimetype t) {
    if (t.is_date) return asWritten(t);
    ZonedInstant zoned;
    // A time the local zone skips is how the calendar wrote a slot of that day (Samoa went
    // from 29 December 2011 to the 31st): it stands as written, as a floating time does.
    bool written = t.zone == nullptr;
    if (!written) {
        zoned = zonedInstant(t);
        written = !zoned.exists && isLocalZone(const_cast<icaltimezone*>(t.zone));
    }
    if (written) {
        icaltimetype minute = t;
        minute.zone = nullptr;
        if (minute.second >= 30) icaltime_adjust(&minute, 0, 0, 1, 0);
        minute.second = 0;
        return asWritten(minute);
    }
    EventStart start;
    std::tm local{};
    std::time_t instant = static_cast<std::time_t>(zoned.instant);
    if (localtime_r(&instant, &local) != nullptr && local.tm_sec != 0) {
        // Rounded in local time, whose offset may hold seconds of its own.
        instant += (local.tm_sec >= 30 ? 60 : 0) - local.tm_sec;
        if (localtime_r(&instant, &local) == nullptr) local = std::tm{};
    }
    if (local.tm_mday == 0) {
        start.date = {0, 1, 1};
        return start;
    }
    start.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    start.time = ClockTime{local.tm_hour, local.tm_min};
    return start;
}

std::optional<Date> localDayAfter(icaltimetype t, long long seconds) {
    std::time_t moment = 0;
    std::tm local{};
    if (t.zone != nullptr && !zonedInstant(t).exists && isLocalZone(const_cast<icaltimezone*>(t.zone))) {
        icaltimetype written = t;
        written.zone = nullptr;
        moment = static_cast<std::time_t>(static_cast<long long>(icaltime_as_timet(written)) + seconds);
        if (gmtime_r(&moment, &local) == nullptr) return std::nullopt;
    } else {
        moment = static_cast<std::time_t>(instantOf(t) + seconds);
        if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
    }
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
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
