// Date options. A date is read strictly (four-digit year, two-digit month and day, a day the
// month has), so that a typo is a usage error and never some other day.
#include "cli/cli_dates.h"

#include <ctime>

#include "calendar/calendar_state.h"
#include "calendar/dates.h"

namespace varnolik::cli {

Date today() {
    CalendarState state;
    readToday(state, std::time(nullptr));
    return dateOf(state);
}

CLI::Validator dateValidator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return parseIsoDate(value) ? "" : "not a date of the years 1 to 9999 as YYYY-MM-DD: " + value;
        },
        "", "date");
}

}  // namespace varnolik::cli
