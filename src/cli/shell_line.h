// An appointment as the commands write it for the shell: its start's column and then the rest
// of its text ("19:30 Dinner", " 8:00 Standup", "All day Neujahr"), and its start in JSON
// ("\"19:30\"", or null and "allDay": true for a whole day).
#pragma once

#include <string>

#include "appointments/start_column.h"
#include "cli/json_text.h"
#include "text/record_text.h"

namespace varnolik::cli {

inline std::string shellLine(const ShownAppointment& shown) {
    std::string line = startColumn(shown.start);
    if (!shown.rest.empty()) line += " " + shownTextUtf8(shown.rest);
    return line;
}

// The value of "time" and, for a whole day, the "allDay" member after it.
inline std::string jsonTime(const AppointmentStart& start) {
    if (start.kind == StartKind::AllDay) return "null,\"allDay\":true";
    return jsonString(clockText24(start.time));
}

}  // namespace varnolik::cli
