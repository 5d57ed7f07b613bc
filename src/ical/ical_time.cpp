// See ical_time.h: the value is parsed by libical from its text form, which keeps every year.
#include "ical/ical_time.h"

#include <cstdio>
#include <stdexcept>

namespace varnolik::ical {

icalproperty* dateTimeProperty(icalproperty_kind kind, int year, int month, int day, int hour, int minute,
                               int second, bool utc) {
    char text[24];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", year, month, day, hour, minute, second,
                  utc ? "Z" : "");
    icalvalue* value = icalvalue_new_from_string(ICAL_DATETIME_VALUE, text);
    if (value == nullptr) throw std::runtime_error(std::string("libical cannot hold the time ") + text);
    icalproperty* property = icalproperty_new(kind);
    icalproperty_set_value(property, value);
    return property;
}

}  // namespace varnolik::ical
