/*
 * Drives a sync run against a temporary data directory and a vdir beside it, and lets a test
 * change or read either side between runs. Calendar slots go through the month file's loader and
 * saver, while events are written and parsed as iCalendar text, and both sides read back as maps
 * keyed by slot so they can be compared directly. Two free functions edit the saved sync state as
 * text to bring about states that a plain run would not leave.
 */
#include "sync_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "appointments/agenda.h"
#include "appointments/month_file.h"
#include "ical/import_events.h"
#include "sync/sync_state.h"

namespace varnolik::sync::testing {

namespace fs = std::filesystem;

SyncDirs::SyncDirs() : vdir_(root_.path() / "vdir") {
    // Floating times are local: one zone for every run.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    fs::create_directory(vdir_);
}

SyncOutcome SyncDirs::sync(bool dryRun, bool force) const {
    SyncOptions options;
    options.vdir = vdir_;
    options.dryRun = dryRun;
    options.force = force;
    return runSync(options, data(), TODAY);
}

// Loads the whole month, changes one slot and saves it again, so the month's other slots survive.
// A failed save throws, which stops the test before it syncs stale data.
void SyncDirs::setSlot(const SlotRef& at, const std::string& text) const {
    AppointmentBook book;
    loadMonth(monthOf(at.date), book, data());
    if (text.empty()) {
        eraseSlot(book, at.date.day, at.halfHour);
    } else {
        putSlot(book, at.date.day, at.halfHour,
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    WriteResult saved = saveMonth(monthOf(at.date), book, data());
    if (!saved.ok) throw std::runtime_error(saved.message);
}

// Sees 1988 only. Trailing spaces are cut so that texts compare equal to the literals in the
// tests.
Slots SyncDirs::calendar() const {
    Agenda agenda = readAgenda(data(), Date{1988, 1, 1}, Date{1988, 12, 31});
    Slots slots;
    for (const SlotEntry& entry : agenda.slots) {
        std::string text(entry.text.begin(), entry.text.end());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        slots[entry.at] = text;
    }
    return slots;
}

void SyncDirs::putEvent(const std::string& name, const std::string& uid, const SlotRef& at,
                        const std::string& summary, const std::string& extra) const {
    ClockTime start = halfHourStart(at.halfHour);
    char when[32];
    std::snprintf(when, sizeof when, "%04d%02d%02dT%02d%02d00", at.date.year, at.date.month, at.date.day,
                  start.hour, start.minute);
    // DTSTART has no Z and no TZID, which makes it floating. `extra` lands just before END:VEVENT,
    // so a missing CRLF at its end would run the two lines together.
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
                       "\r\nDTSTAMP:19880101T000000Z\r\nDTSTART:" + when +
                       "\r\nDURATION:PT30M\r\nSUMMARY:" + summary + "\r\n" + extra +
                       "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // The leading dot keeps a half-written file out of events(), which skips such names.
    fs::path temporary = vdir_ / ("." + name + ".new");
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, vdir_ / name);
}

VdirEvents SyncDirs::events() const {
    ical::ImportWindow window;
    window.seriesFrom = {1987, 1, 20};
    window.seriesTo = {1990, 1, 20};
    VdirEvents events;
    for (const fs::directory_entry& entry : fs::directory_iterator(vdir_)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".") || !name.ends_with(".ics")) continue;
        std::ostringstream bytes;
        bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        for (const ical::Occurrence& o : ical::readEvents(bytes.str(), window).occurrences) {
            // Slot 1 starts at 8:00 and the division rounds down: 10:15 is 615 minutes, (615 -
            // 480) / 30 + 1 = 5.
            SlotRef at{o.start.date, (minutesOf(o.start.time) - 8 * 60) / 30 + 1};
            // Of two events in one slot, the one read last stays, and directory order is
            // unspecified.
            events.summaries[at] = o.summary;
            events.files[at] = name;
        }
    }
    return events;
}

void lookAtEverythingNext(const SyncDirs& dirs) {
    fs::path path = dirs.data().path / SYNC_STATE_FILE;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t line = text.find("\nmonth\t");
    if (line == std::string::npos) {
        // No stamps kept: it does already.
        if (text.find("\nvdir\t") == std::string::npos) return;
        throw std::runtime_error("no month's stamp in the state: " + text);
    }
    // Skips the 7 characters of the match, newline and tab included, to reach the name; only the
    // first stamp is renamed.
    std::size_t name = line + 7;
    text.replace(name, text.find('\t', name) - name, "no-month");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each line is taken with the newline before it, so the text must end in one. With header "g",
// "h\nrest\ta\tb\n" becomes "g\nrest\ta\n".
std::string stateAsBefore(std::string_view text, std::string_view header) {
    std::string out(header);
    std::size_t at = text.find('\n');
    while (at + 1 < text.size()) {
        std::size_t end = text.find('\n', at + 1);
        std::string_view line = text.substr(at, end - at);
        if (line.starts_with("\nrest\t") || line.starts_with("\nsection\t"))
            line = line.substr(0, line.rfind('\t'));
        out += line;
        at = end;
    }
    return out + '\n';
}

}  // namespace varnolik::sync::testing
