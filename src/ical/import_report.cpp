// Report lines. A start is written as the event's file gave it, even past the calendar's last
// year ("10000-01-01"), so that the line says which event it is.
#include "ical/import_report.h"

#include <cstdio>
#include <ostream>

namespace varnolik::ical {

namespace {

std::string reportDate(const Date& date) {
    if (date.year >= 0 && date.year <= 9999) return isoDate(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

}  // namespace

std::string oneLine(std::string_view text) {
    // A report line quotes at most this much of a text, cut where a character begins.
    constexpr std::size_t LONGEST = 200;
    std::string out;
    for (char c : text) {
        if (out.size() >= LONGEST && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            out += "...";
            break;
        }
        out += static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c;
    }
    return out.empty() ? std::string("(no summary)") : out;
}

std::string whenOf(const std::optional<EventStart>& start) {
    if (!start) return "(no start)";
    return reportDate(start->date) + " " +
           (start->allDay ? std::string("all day") : clockText24(start->time));
}

std::string halfHourClock(int halfHour) { return clockText24(halfHourStart(halfHour)); }

void ImportReport::notImported(const std::optional<EventStart>& start, std::string_view summary,
                               const std::string& reason, std::string_view uid) {
    err << whenOf(start) << " " << oneLine(summary);
    if (!uid.empty()) err << " (UID " << oneLine(uid) << ")";
    err << ": " << reason << "\n";
    ++counts.notImported;
}

}  // namespace varnolik::ical
