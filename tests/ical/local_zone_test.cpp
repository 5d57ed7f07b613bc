// The local zone's name, and its VTIMEZONE read back by libical against what the C library
// says for every hour of the years written.
#include "ical/local_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "temp_dir.h"

namespace varnolik::ical {
namespace {

class ZoneSetting {
public:
    explicit ZoneSetting(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        if (tz != nullptr) {
            ::setenv("TZ", tz, 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ~ZoneSetting() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(LocalZone, NamedOnlyWhenTheZoneHasAnIanaName) {
    struct Case {
        const char* tz;
        const char* name;
    } cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/Asia/Kathmandu", "Asia/Kathmandu"},
        {"posix/Europe/London", "Europe/London"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", ""},
        {"UTC0", ""},
        {"", ""},
        {"Nowhere/Atlantis", ""},
        {"../../etc/passwd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ZoneSetting zone(c.tz);
        EXPECT_EQ(localZoneName(), c.name);
    }
}

TEST(LocalZone, WithoutTzTheSystemsZoneFileNamesIt) {
    testing::TempDir dir;
    std::filesystem::path link = dir.path() / "localtime-link";
    std::filesystem::create_symlink("../usr/share/zoneinfo/Europe/Berlin", link);
    EXPECT_EQ(zoneNameOf(nullptr, link.string(), "/nonexistent"), "Europe/Berlin");

    // A copy of a zone file is named by the timezone file only when that zone is the copy.
    std::filesystem::path copy = dir.path() / "localtime-copy";
    std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", copy);
    dir.write("timezone-right", std::string_view("Europe/Berlin\n"));
    dir.write("timezone-wrong", std::string_view("America/Chicago\n"));
    EXPECT_EQ(zoneNameOf(nullptr, copy.string(), (dir.path() / "timezone-right").string()), "Europe/Berlin");
    EXPECT_EQ(zoneNameOf(nullptr, copy.string(), (dir.path() / "timezone-wrong").string()), "");
    EXPECT_EQ(zoneNameOf(nullptr, copy.string(), "/nonexistent"), "");
    EXPECT_EQ(zoneNameOf(nullptr, (dir.path() / "none").string(), "/nonexistent"), "");
    // TZ, when set, decides.
    EXPECT_EQ(zoneNameOf("Asia/Tokyo", link.string(), "/nonexistent"), "Asia/Tokyo");
}

TEST(LocalZone, VtimezoneGivesTheSystemsOffsetEveryHour) {
    struct Case {
        const char* tz;
        std::set<int> years;
    } cases[] = {
        {"Europe/Berlin", {1988, 2026}},
        {"Europe/Berlin", {1950, 1980}},      // a gap between the years written
        {"America/Sao_Paulo", {2017, 2018}},  // summer time across the new year
        {"Australia/Lord_Howe", {2026}},      // half an hour of summer time
        {"Asia/Kathmandu", {1986}},           // +05:30 to +05:45
        {"Pacific/Apia", {2011}},             // the day skipped at the date line
        {"America/New_York", {1900, 2100}},
        {"Asia/Tokyo", {1, 9999}},  // the calendar's first and last years
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ZoneSetting zone(c.tz);
        icalcomponent* component = localVtimezone(c.tz, c.years);
        ASSERT_NE(component, nullptr);
        char* text = icalcomponent_as_ical_string_r(component);
        for (const char* outside : {":0000", ":10000"})
            EXPECT_EQ(std::strstr(text, outside), nullptr) << text;
        icalmemory_free_buffer(text);
        icaltimezone* parsed = icaltimezone_new();
        ASSERT_TRUE(icaltimezone_set_component(parsed, component));
        int mismatches = 0;
        for (int year : c.years) {
            std::tm start{};
            start.tm_year = year - 1900;
            start.tm_mday = 1;
            // Year 1 from its first local midnight: the zone is not written before year 1.
            std::time_t from = ::timegm(&start) + (year == 1 ? 86400 : 0);
            start.tm_year += 1;
            std::time_t to = ::timegm(&start);
            for (std::time_t t = from; t < to; t += 3600) {
                std::tm local{};
                ::localtime_r(&t, &local);
                icaltimetype utc = icaltime_from_timet_with_zone(t, 0, icaltimezone_get_utc_timezone());
                int daylight = 0;
                int offset = icaltimezone_get_utc_offset_of_utc_time(parsed, &utc, &daylight);
                if (offset != local.tm_gmtoff && ++mismatches <= 3)
                    ADD_FAILURE() << "at " << t << ": " << offset << " against " << local.tm_gmtoff;
            }
        }
        EXPECT_EQ(mismatches, 0);
        icaltimezone_free(parsed, 1);
    }
}

}  // namespace
}  // namespace varnolik::ical
