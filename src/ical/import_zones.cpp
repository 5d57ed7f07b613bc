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

icaltimezone* resolveZone(icalcomponent* calendar, const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') return nullptr;
    if (calendar != nullptr) {
        if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid)) return own;
    }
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

}  // namespace varnolik::ical
