/*
 * Finds the libical zone for a TZID by trying sources in a fixed order, from the calendar's own
 * definitions to ICU's Windows names, and gives null when all fail. The zone returned still
 * belongs to the calendar or to libical, so callers must not free it, and one from the calendar
 * lasts only as long as that component.
 */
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
    // ICU reports an unknown name as length 0 without an error, so the status alone is not enough.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(std::size(found))) return std::nullopt;
    std::string iana;
    icu::UnicodeString(found, length).toUTF8String(iana);
    return iana;
}

icaltimezone* resolveZone(icalcomponent* calendar, const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') return nullptr;
    if (calendar != nullptr) {
        // Asked first so that a file's own rules win over a built-in zone of the same name.
        if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid)) return own;
    }
    // libical's own TZID spelling ("/freeassociation.sourceforge.net/Europe/Berlin"), then the
    // plain IANA name.
    if (icaltimezone* builtin = icaltimezone_get_builtin_timezone_from_tzid(tzid)) return builtin;
    std::string_view name(tzid);
    if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Z") return icaltimezone_get_utc_timezone();
    if (icaltimezone* iana = icaltimezone_get_builtin_timezone(tzid)) return iana;
    if (std::optional<std::string> mapped = ianaForWindowsZone(name)) {
        // UTC may come back from ICU under either Etc name; both go straight to libical's UTC
        // zone.
        if (*mapped == "Etc/UTC" || *mapped == "Etc/GMT") return icaltimezone_get_utc_timezone();
        if (icaltimezone* windows = icaltimezone_get_builtin_timezone(mapped->c_str())) return windows;
    }
    return nullptr;
}

}  // namespace varnolik::ical
