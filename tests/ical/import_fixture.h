// What the import tests share: a fixed today, calendars written as text, one import run over a
// file in the directory, and a month's slots as "DD HH:MM text".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appointments/month_file.h"
#include "calendar/calendar_state.h"
#include "ical/import_run.h"
#include "ical/import_text.h"
#include "temp_dir.h"

namespace varnolik::ical {

using varnolik::testing::TempDir;

// Gives the import tests a repeatable run: event lines are wrapped into a calendar, written to a
// file and imported into a temporary directory, and the month is then loaded back as text to
// compare. The date is fixed and the time zone set by hand, so results do not hang on the machine.
// The zone holds for the whole process, so a test sets it before it imports.
inline const Date TODAY{2026, 1, 10};

inline void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

inline std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//varnolik tests//EN\n" + body + "END:VCALENDAR\n";
}

// `lines` has to end in a newline, or END:VEVENT would run on from the last property.
inline std::string event(const std::string& lines) { return "BEGIN:VEVENT\n" + lines + "END:VEVENT\n"; }

// Expects bare newlines; text already in CRLF would get a second CR on each line.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string file;  // the input's name, as the reports name it
};

inline Outcome importText(const TempDir& dir, const std::string& ics, ImportOptions options = {}) {
    // Counts over the whole process, so a second import into the same directory gets a file of its
    // own.
    static int count = 0;
    Outcome run;
    run.file = (dir.path() / ("input" + std::to_string(++count) + ".ics")).string();
    // Binary mode keeps CR and NUL as given. The unnamed stream is closed at the end of this
    // statement, so the file is complete before runImport reads it.
    std::ofstream(run.file, std::ios::binary) << ics;
    options.files = {run.file};
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    run.status = runImport(options, dir.data(), TODAY, in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The in-use slots of a month as "DD HH:MM text".
inline std::vector<std::string> slots(const TempDir& dir, int year, int month) {
    CalendarState state;
    state.year = static_cast<std::int16_t>(year);
    state.month = static_cast<std::int16_t>(month);
    AppointmentBook book;
    loadMonth(monthOf(state), book, dir.data());
    std::vector<std::string> out;
    for (int s = 1; s <= BOOK_SLOTS; ++s) {
        if (!book.slots[s].inUse()) continue;
        std::array<std::uint8_t, SLOT_TEXT_BYTES> bytes{};
        for (std::size_t i = 0; i < SLOT_TEXT_BYTES; ++i) bytes[i] = book.slots[s].text(i + 1);
        // Slots count from 1 through the month, `half` from 0 at 08:00 within its day: 5 gives
        // hour 8 + 2 and minute 1 * 30, so 10:30.
        int half = (s - 1) % SLOTS_PER_DAY;
        char head[32];
        std::snprintf(head, sizeof head, "%02d %02d:%02d ", (s - 1) / SLOTS_PER_DAY + 1, 8 + half / 2,
                      half % 2 * 30);
        out.push_back(head + slotTextForReport(bytes));
    }
    return out;
}

}  // namespace varnolik::ical
