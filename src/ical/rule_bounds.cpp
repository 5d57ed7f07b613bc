// The rule checks. A day-picking part (BYMONTH, BYMONTHDAY, BYYEARDAY, BYWEEKNO, BYDAY,
// BYSETPOS) under a rule that repeats within a day is refused outright; so is a month and day
// of month that no year has together, and a time of day a rule below a day can never step onto
// at its INTERVAL (SECONDLY;INTERVAL=2;BYSECOND=1 from an even second).
#include "ical/rule_bounds.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace varnolik::ical {

namespace {

constexpr int LONGEST_MONTH[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr long long DAY_SECONDS = 86400;

template <std::size_t N>
std::vector<int> valuesOf(const short (&list)[N]) {
    std::vector<int> out;
    for (std::size_t i = 0; i < N && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(list[i]);
    return out;
}

bool belowADay(icalrecurrencetype_frequency freq) {
    return freq == ICAL_SECONDLY_RECURRENCE || freq == ICAL_MINUTELY_RECURRENCE ||
           freq == ICAL_HOURLY_RECURRENCE;
}

long long unitSeconds(icalrecurrencetype_frequency freq) {
    if (freq == ICAL_SECONDLY_RECURRENCE) return 1;
    if (freq == ICAL_MINUTELY_RECURRENCE) return 60;
    return 3600;
}

// Whether some month the rule allows has one of the days of the month it asks for.
bool monthsMeetDays(const icalrecurrencetype& rule) {
    std::vector<int> days = valuesOf(rule.by_month_day);
    if (days.empty()) return true;
    std::vector<int> months;
    for (int m : valuesOf(rule.by_month))
        months.push_back(icalrecurrencetype_month_month(static_cast<short>(m)));
    if (months.empty())
        for (int m = 1; m <= 12; ++m) months.push_back(m);
    for (int m : months) {
        if (m < 1 || m > 12) continue;
        for (int d : days) {
            int fromEnd = d < 0 ? -d : d;
            if (fromEnd >= 1 && fromEnd <= LONGEST_MONTH[m]) return true;
        }
    }
    return false;
}

bool inRange(const std::vector<int>& values, int low, int high) {
    for (int v : values)
        if (v < low || v > high) return false;
    return true;
}

// For a rule below a day: whether the times of day its steps reach meet the ones it picks. Its
// steps from the start reach exactly the seconds of the day that are the start's modulo the
// greatest common divisor of the step and a day.
bool reachesItsTimes(const icalrecurrencetype& rule, const icaltimetype& dtstart) {
    std::vector<int> hours = valuesOf(rule.by_hour);
    std::vector<int> minutes = valuesOf(rule.by_minute);
    std::vector<int> seconds = valuesOf(rule.by_second);
    // Below the rule's own unit these parts add times rather than pick among them.
    if (rule.freq != ICAL_SECONDLY_RECURRENCE) seconds.clear();
    if (rule.freq == ICAL_HOURLY_RECURRENCE) minutes.clear();
    long long step = unitSeconds(rule.freq) * std::max<long long>(1, rule.interval);
    long long cycle = std::gcd(step, DAY_SECONDS);
    long long start = (dtstart.hour * 3600LL + dtstart.minute * 60LL + dtstart.second) % DAY_SECONDS;
    auto picks = [](const std::vector<int>& list, int value) {
        return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
    };
    for (long long x = start % cycle; x < DAY_SECONDS; x += cycle) {
        if (picks(hours, static_cast<int>(x / 3600)) && picks(minutes, static_cast<int>(x / 60 % 60)) &&
            picks(seconds, static_cast<int>(x % 60)))
            return true;
    }
    return false;
}

long long floatingSeconds(const icaltimetype& t) {
    icaltimetype floating = t;
    floating.zone = nullptr;
    floating.is_date = 0;
    return static_cast<long long>(icaltime_as_timet(floating));
}

}  // namespace

std::optional<std::string> ruleRefusal(const icalrecurrencetype& rule, const icaltimetype& dtstart) {
    if (!inRange(valuesOf(rule.by_hour), 0, 23) || !inRange(valuesOf(rule.by_minute), 0, 59) ||
        !inRange(valuesOf(rule.by_second), 0, 60))
        return "its RRULE asks for a time of day there is none";
    if (!monthsMeetDays(rule)) return "its RRULE asks for a day of the month its months never have";
    if (!belowADay(rule.freq)) return std::nullopt;
    bool picksDays = !valuesOf(rule.by_month).empty() || !valuesOf(rule.by_month_day).empty() ||
                     !valuesOf(rule.by_year_day).empty() || !valuesOf(rule.by_week_no).empty() ||
                     !valuesOf(rule.by_day).empty() || !valuesOf(rule.by_set_pos).empty();
    if (picksDays)
        return "its RRULE repeats within a day and also picks days (BYMONTH, BYMONTHDAY, BYYEARDAY, "
               "BYWEEKNO, "
               "BYDAY or BYSETPOS), which is not expanded";
    if (!reachesItsTimes(rule, dtstart)) return "its RRULE never steps onto the times of day it asks for";
    return std::nullopt;
}

long long iteratorSteps(const icalrecurrencetype& rule, const icaltimetype& from, const icaltimetype& to) {
    if (!belowADay(rule.freq)) return 0;
    long long apart = floatingSeconds(to) - floatingSeconds(from);
    long long step = unitSeconds(rule.freq) * std::max<long long>(1, rule.interval);
    return std::max<long long>(1, apart / step);
}

}  // namespace varnolik::ical
