// What keeps the expansion of an RRULE bounded, the same on every machine. libical's iterator
// looks for the next occurrence inside one call, step by step, and never gives up: a rule whose
// BY parts can never meet (BYMONTH=2;BYMONTHDAY=30) holds it for good, and a rule that repeats
// within a day and picks its days (SECONDLY;BYMONTH=2) takes months of seconds in one call. Such
// rules are refused before the iterator sees them; for the rest, a rule below a day reaches a
// time of day it picks within one day of steps, and the steps are counted.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

namespace varnolik::ical {

// Why the rule is not expanded, in words that follow "not imported: ", or nothing.
std::optional<std::string> ruleRefusal(const icalrecurrencetype& rule, const icaltimetype& dtstart);

// The iterator's own steps between two occurrences it gave, for a rule that repeats within a
// day (0 for the others, which step a day or more at a time over days they can reach).
long long iteratorSteps(const icalrecurrencetype& rule, const icaltimetype& from, const icaltimetype& to);

// The most steps one series may take below a day.
inline constexpr long long MAX_ITERATOR_STEPS = 20'000'000;

}  // namespace varnolik::ical
