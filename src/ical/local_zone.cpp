// Finding the local zone's name, and writing its VTIMEZONE from what localtime says. The zone
// is scanned a day at a time over each year exported (from a day before it to a day after) and
// every change of offset, daylight flag or abbreviation is pinned to its second.
#include "ical/local_zone.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "files/data_directory.h"
#include "ical/ical_time.h"

namespace varnolik::ical {

namespace {

std::string zoneDirectory() {
    const char* dir = std::getenv("TZDIR");
    std::string path = dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool plausibleName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

bool isZoneFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The name of a zone file given by its path, when it lies in the zone directory.
std::string nameOfZonePath(const std::string& path) {
    std::string dir = zoneDirectory() + "/";
    std::string name;
    if (path.compare(0, dir.size(), dir) == 0) {
        name = path.substr(dir.size());
    } else {
        // /etc/localtime usually points at ../usr/share/zoneinfo/Europe/Berlin or the like.
        std::size_t at = path.rfind("zoneinfo/");
        if (at == std::string::npos) return "";
        name = path.substr(at + 9);
    }
    if (name.compare(0, 6, "posix/") == 0) name = name.substr(6);
    return plausibleName(name) ? name : "";
}

// A zone file is a few kilobytes, and /etc/timezone one line: anything near the limit is
// neither, and is not read to the end.
std::optional<std::string> contentsOf(const std::string& path) {
    FileContents contents = readFileBounded(path, LARGEST_DATA_FILE);
    if (!contents.readable) return std::nullopt;
    return std::string(contents.bytes.begin(), contents.bytes.end());
}

std::string firstLineOf(const std::string& path) {
    std::string line = contentsOf(path).value_or("");
    line.erase(std::min(line.size(), line.find('\n')));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

struct ZoneState {
    long offset = 0;  // seconds east of UTC
    bool daylight = false;
    std::string abbreviation;
    bool operator==(const ZoneState&) const = default;
};

ZoneState stateAt(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    return ZoneState{local.tm_gmtoff, local.tm_isdst > 0, local.tm_zone != nullptr ? local.tm_zone : ""};
}

std::time_t startOfYearUtc(int year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    return ::timegm(&tm);
}

icaltimetype localTimeOf(std::time_t utc, long offset) {
    std::time_t shifted = utc + offset;
    std::tm tm{};
    ::gmtime_r(&shifted, &tm);
    icaltimetype t = icaltime_null_time();
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

struct Onset {
    std::time_t at;
    ZoneState from;
    ZoneState to;
};

}  // namespace

std::string localZoneName() { return zoneNameOf(std::getenv("TZ"), "/etc/localtime", "/etc/timezone"); }

std::string zoneNameOf(const char* tz, const std::string& localtimePath, const std::string& timezonePath) {
    if (tz != nullptr) {
        std::string value = tz;
        if (!value.empty() && value.front() == ':') value.erase(0, 1);
        if (value.empty()) return "";
        if (value.front() == '/') return isZoneFile(value) ? nameOfZonePath(value) : "";
        if (value.compare(0, 6, "posix/") == 0) value = value.substr(6);
        // A POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3") names no file in the zone directory.
        return plausibleName(value) && isZoneFile(zoneDirectory() + "/" + value) ? value : "";
    }
    char target[PATH_MAX];
    ssize_t length = ::readlink(localtimePath.c_str(), target, sizeof target - 1);
    if (length > 0) {
        target[length] = '\0';
        return nameOfZonePath(target);
    }
    // A copy of the zone file, as some images have, with its name kept beside it.
    std::string named = firstLineOf(timezonePath);
    if (!plausibleName(named)) return "";
    std::string zoneFile = zoneDirectory() + "/" + named;
    std::optional<std::string> system = contentsOf(localtimePath);
    std::optional<std::string> zone = contentsOf(zoneFile);
    return system && zone && *system == *zone ? named : "";
}

namespace {

// Every change of the local zone's offset or name in the given years (and two days either side),
// each year opening with the state in force at its start.
std::vector<Onset> onsetsOf(const std::set<int>& years) {
    std::vector<Onset> onsets;
    constexpr std::time_t DAY = 86400;
    for (int year : years) {
        // Kept within the local years 1 to 9999, which iCalendar can write.
        std::time_t firstMoment = startOfYearUtc(1) - stateAt(startOfYearUtc(1) + DAY).offset;
        std::time_t lastMoment = startOfYearUtc(10000) - stateAt(startOfYearUtc(10000) - DAY).offset - 1;
        std::time_t start = std::max(startOfYearUtc(year) - 2 * DAY, firstMoment);
        std::time_t end = std::min(startOfYearUtc(year + 1) + 2 * DAY, lastMoment);
        ZoneState first = stateAt(start);
        // Where the year begins: the offset in force, as an observance of its own, so that a
        // year exported after a gap never leans on a change outside the years written.
        onsets.push_back(Onset{start, first, first});
        ZoneState current = first;
        for (std::time_t t = start; t < end; t += DAY) {
            std::time_t next = t + DAY;
            ZoneState later = stateAt(next);
            if (later == current) continue;
            std::time_t low = t;      // state `current`
            std::time_t high = next;  // state differs
            while (high - low > 1) {
                std::time_t middle = low + (high - low) / 2;
                if (stateAt(middle) == current)
                    low = middle;
                else
                    high = middle;
            }
            ZoneState changed = stateAt(high);
            onsets.push_back(Onset{high, current, changed});
            current = changed;
            // More than one change in a day: look at the rest of this day again.
            if (!(changed == later)) {
                t = high - DAY;
                continue;
            }
        }
    }
    return onsets;
}

}  // namespace

icalcomponent* localVtimezone(const std::string& tzid, const std::set<int>& years) {
    std::vector<Onset> onsets = onsetsOf(years);

    // Changes alike in kind, offsets and name share one observance, its other onsets as RDATEs.
    using Key = std::tuple<bool, long, long, std::string>;
    std::map<Key, std::vector<icaltimetype>> byKind;
    std::vector<Key> order;
    for (const Onset& onset : onsets) {
        Key key{onset.to.daylight, onset.from.offset, onset.to.offset, onset.to.abbreviation};
        auto [entry, added] = byKind.try_emplace(key);
        if (added) order.push_back(key);
        icaltimetype local = localTimeOf(onset.at, onset.from.offset);
        if (entry->second.empty() || icaltime_compare(entry->second.back(), local) != 0)
            entry->second.push_back(local);
    }

    icalcomponent* zone = icalcomponent_new(ICAL_VTIMEZONE_COMPONENT);
    icalcomponent_add_property(zone, icalproperty_new_tzid(tzid.c_str()));
    for (const Key& key : order) {
        const auto& [daylight, from, to, abbreviation] = key;
        const std::vector<icaltimetype>& times = byKind[key];
        icalcomponent* observance =
            icalcomponent_new(daylight ? ICAL_XDAYLIGHT_COMPONENT : ICAL_XSTANDARD_COMPONENT);
        for (std::size_t i = 0; i < times.size(); ++i) {
            const icaltimetype& t = times[i];
            icalcomponent_add_property(
                observance, dateTimeProperty(i == 0 ? ICAL_DTSTART_PROPERTY : ICAL_RDATE_PROPERTY, t.year,
                                             t.month, t.day, t.hour, t.minute, t.second, false));
        }
        icalcomponent_add_property(observance, icalproperty_new_tzoffsetfrom(static_cast<int>(from)));
        icalcomponent_add_property(observance, icalproperty_new_tzoffsetto(static_cast<int>(to)));
        if (!abbreviation.empty())
            icalcomponent_add_property(observance, icalproperty_new_tzname(abbreviation.c_str()));
        icalcomponent_add_component(zone, observance);
    }
    return zone;
}

}  // namespace varnolik::ical
