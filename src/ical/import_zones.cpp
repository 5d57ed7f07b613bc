#include "ical/import_zones.h"

#include <unicode/ucal.h>
#include <unicode/unistr.h>

namespace varnolik::ical {

std::optional<std::string> ianaForWindowsZone(std::string_view windowsName) {
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(
        icu::StringPiece(windowsName.data(), static_cast<int32_t>(windowsName.size())));
    UChar found[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucal_getTimeZoneIDForWindowsID(name.getBuffer(), name.length(), nullptr, found,
                                                    static_cast<int32_t>(std::size(found)), &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(std::size(found)))
        return std::nullopt;
    std::string iana;
    icu::UnicodeString(found, length).toUTF8String(iana);
    return iana;
}

namespace {

// libical looks a name it does not list up as a file under the zoneinfo directory, so only a
// name that can be nothing but a zone there is given to it: no "..", nothing but the letters
// of IANA names. (A TZID naming a FIFO would otherwise hang the import.)
bool looksLikeIanaName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '_' || c == '-' || c == '+' || c == '.';
        if (!plain) return false;
    }
    return true;
}

constexpr std::string_view LIBICAL_PREFIX = "/freeassociation.sourceforge.net/";

}  // namespace

icaltimezone* namedZone(const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') return nullptr;
    std::string_view name(tzid);
    if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Z")
        return icaltimezone_get_utc_timezone();
    // An IANA name, plain or in libical's own spelling ("/freeassociation.sourceforge.net/Europe/Berlin").
    std::string_view iana = name;
    if (iana.starts_with(LIBICAL_PREFIX)) iana.remove_prefix(LIBICAL_PREFIX.size());
    if (iana.starts_with("Tzfile/")) iana.remove_prefix(7);
    if (looksLikeIanaName(iana)) {
        if (icaltimezone* zone = icaltimezone_get_builtin_timezone(std::string(iana).c_str())) return zone;
    }
    if (std::optional<std::string> mapped = ianaForWindowsZone(name)) {
        if (*mapped == "Etc/UTC" || *mapped == "Etc/GMT") return icaltimezone_get_utc_timezone();
        if (looksLikeIanaName(*mapped)) {
            if (icaltimezone* windows = icaltimezone_get_builtin_timezone(mapped->c_str())) return windows;
        }
    }
    return nullptr;
}

namespace {

// A VTIMEZONE says what its offsets are only when it has observances and every one of them
// gives its onset and both offsets; libical would take what is missing as UTC.
bool givesItsOffsets(icaltimezone* zone) {
    icalcomponent* vtimezone = icaltimezone_get_component(zone);
    if (vtimezone == nullptr) return false;
    bool any = false;
    for (icalcomponent* o = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); o != nullptr;
         o = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        icalcomponent_kind kind = icalcomponent_isa(o);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
        if (icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY) == nullptr ||
            icalcomponent_get_first_property(o, ICAL_TZOFFSETFROM_PROPERTY) == nullptr ||
            icalcomponent_get_first_property(o, ICAL_TZOFFSETTO_PROPERTY) == nullptr)
            return false;
        any = true;
    }
    return any;
}

}  // namespace

icaltimezone* resolveZone(icalcomponent* calendar, const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') return nullptr;
    if (calendar != nullptr) {
        icaltimezone* own = icalcomponent_get_timezone(calendar, tzid);
        if (own != nullptr && givesItsOffsets(own)) return own;
    }
    return namedZone(tzid);
}

namespace {

// The innermost one living, if any.
thread_local ZoneBeginnings* currentBeginnings = nullptr;

std::optional<ZoneBeginning> findBeginning(icaltimezone* zone);

}  // namespace

ZoneBeginnings::ZoneBeginnings() : outer_(currentBeginnings) { currentBeginnings = this; }

ZoneBeginnings::~ZoneBeginnings() { currentBeginnings = outer_; }

std::optional<ZoneBeginning> beginningOf(icaltimezone* zone) {
    if (currentBeginnings == nullptr) return findBeginning(zone);
    auto [known, added] = currentBeginnings->known_.try_emplace(zone);
    if (added) known->second = findBeginning(zone);
    return known->second;
}

namespace {

std::optional<ZoneBeginning> findBeginning(icaltimezone* zone) {
    if (zone == nullptr || zone == icaltimezone_get_utc_timezone()) return std::nullopt;
    // A zone of the file's own is one its calendar lists under its TZID.
    icalcomponent* vtimezone = icaltimezone_get_component(zone);
    const char* tzid = icaltimezone_get_tzid(zone);
    icalcomponent* calendar = vtimezone != nullptr ? icalcomponent_get_parent(vtimezone) : nullptr;
    if (calendar == nullptr || tzid == nullptr || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT ||
        icalcomponent_get_timezone(calendar, tzid) != zone)
        return std::nullopt;
    std::optional<ZoneBeginning> first;
    std::optional<long long> firstInstant;
    for (icalcomponent* o = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); o != nullptr;
         o = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        icalcomponent_kind kind = icalcomponent_isa(o);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
        icalproperty* from = icalcomponent_get_first_property(o, ICAL_TZOFFSETFROM_PROPERTY);
        if (from == nullptr) continue;
        int offset = icalproperty_get_tzoffsetfrom(from);
        // Its onsets: DTSTART and any RDATE, each a local time of the offset before it.
        auto consider = [&](icaltimetype onset) {
            if (icaltime_is_null_time(onset)) return;
            onset.zone = nullptr;
            onset.is_date = 0;
            long long instant = static_cast<long long>(icaltime_as_timet(onset)) - offset;
            if (!firstInstant || instant < *firstInstant) {
                firstInstant = instant;
                first = ZoneBeginning{onset, offset};
            }
        };
        if (icalproperty* p = icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY))
            consider(icalproperty_get_dtstart(p));
        for (icalproperty* p = icalcomponent_get_first_property(o, ICAL_RDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(o, ICAL_RDATE_PROPERTY)) {
            icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            consider(icaltime_is_null_time(value.time) ? value.period.start : value.time);
        }
    }
    return first;
}

}  // namespace

}  // namespace varnolik::ical
