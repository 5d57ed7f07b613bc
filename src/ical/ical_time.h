// Date-time properties for every year the calendar has. libical 3.0's typed constructors
// (icalproperty_new_dtstart and the like) write any year after 3000 as 00000000T000000, so the
// value is given to libical as the text it is to write.
#pragma once

#include <libical/ical.h>

namespace varnolik::ical {

// A DATE-TIME property of `kind` (DTSTART, RDATE): local (floating) or, with `utc`, in UTC.
icalproperty* dateTimeProperty(icalproperty_kind kind, int year, int month, int day, int hour, int minute,
                               int second, bool utc);

}  // namespace varnolik::ical
