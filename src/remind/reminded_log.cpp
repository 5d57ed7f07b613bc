// The file of reminders given: read, merged, trimmed to the last day, written atomically.
#include "remind/reminded_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <tuple>

#include "files/file_io.h"

namespace varnolik::remind {

namespace {

// Turns the log into text lines and back. parseRemindedLog splits the bytes into lines and
// parseLine checks each one field by field; appendLine writes the same form and escapes bytes so
// that an entry stays on one line. Entries are added through markReminded, which skips those
// already there, so a log built here holds no appointment twice. saveRemindedLog reads the file
// again, joins it with the caller's entries, drops old ones and replaces the file.
constexpr std::time_t ONE_DAY = 24 * 3600;
// Starts with '#' and ends with a line break, so parseRemindedLog skips it as a line of its own.
constexpr const char* HEADER =
    "# varnolik-cli remind: reminders given (date, start, half-hour, text); "
    "kept for a day after the start\n";

// The start is not compared; the texts must match over their full width, trailing blanks included,
// so parseLine has to restore those.
bool sameAppointment(const Appointment& a, const Appointment& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.halfHour == b.halfHour &&
           a.text == b.text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A whole number of exactly `width` digits at `at`, or -1.
int numberAt(std::string_view line, std::size_t at, std::size_t width) {
    if (at + width > line.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        value = value * 10 + (line[i] - '0');
    }
    return value;
}

// `entry` is filled before the text is checked, so its content counts only when the result is
// true.
bool parseLine(std::string_view line, Appointment& entry) {
    // "1988-01-15 10:15 5 text"
    int year = numberAt(line, 0, 4), month = numberAt(line, 5, 2), day = numberAt(line, 8, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    // The day was read from places 8 and 9, so the dashes at 4 and 7 exist; only place 10 needs a
    // length check.
    if (line[4] != '-' || line[7] != '-' || line.size() < 11 || line[10] != ' ') return false;
    std::size_t at = 11;
    std::size_t colon = line.find(':', at);
    if (colon == std::string_view::npos || colon - at < 1 || colon - at > 2) return false;
    int hour = numberAt(line, at, colon - at), minute = numberAt(line, colon + 1, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    at = colon + 3;
    if (at >= line.size() || line[at] != ' ') return false;
    // This blank must be there even when the text is empty; appendLine writes it after the
    // half-hour.
    std::size_t blank = line.find(' ', at + 1);
    if (blank == std::string_view::npos || blank - at - 1 < 1 || blank - at - 1 > 2) return false;
    int halfHour = numberAt(line, at + 1, blank - at - 1);
    if (halfHour < 1 || halfHour > SLOTS_PER_DAY) return false;

    entry = Appointment{};
    entry.year = static_cast<std::int16_t>(year);
    entry.month = static_cast<std::int16_t>(month);
    entry.day = static_cast<std::int16_t>(day);
    entry.halfHour = static_cast<std::int16_t>(halfHour);
    entry.startsAt = ClockTime{hour, minute};
    // Puts back the trailing blanks appendLine left out, without which a shorter text would not
    // match its slot again.
    entry.text.fill(' ');
    std::size_t position = 0;
    for (std::size_t i = blank + 1; i < line.size(); ++i) {
        if (position == entry.text.size()) return false;
        if (line[i] == '%') {
            // Both digits must still be in the line: "%82" gives 8 * 16 + 2 = 130, while a "%8" at
            // the end makes the line unreadable.
            int high = i + 2 < line.size() ? hexValue(line[i + 1]) : -1;
            int low = i + 2 < line.size() ? hexValue(line[i + 2]) : -1;
            if (high < 0 || low < 0) return false;
            entry.text[position++] = static_cast<std::uint8_t>(high * 16 + low);
            i += 2;
        } else {
            entry.text[position++] = static_cast<std::uint8_t>(line[i]);
        }
    }
    // The start as a moment is not in the file; it is worked out again from date and time in the
    // current local zone.
    entry.start = localMoment(year, month, day, entry.startsAt);
    return true;
}

void appendLine(std::vector<std::uint8_t>& out, const Appointment& entry) {
    char head[40];
    int length = std::snprintf(head, sizeof head, "%s %d:%02d %d ",
                               isoDate(Date{entry.year, entry.month, entry.day}).c_str(), entry.startsAt.hour,
                               entry.startsAt.minute, entry.halfHour);
    out.insert(out.end(), head, head + length);
    std::size_t end = entry.text.size();
    while (end > 0 && entry.text[end - 1] == ' ') --end;
    for (std::size_t i = 0; i < end; ++i) {
        std::uint8_t byte = entry.text[i];
        // A line break in the text becomes "%0A" and cannot split the entry; '%' itself becomes
        // "%25", so parseLine can tell it from an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '%') {
            out.push_back(byte);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out.insert(out.end(), escaped, escaped + 3);
        }
    }
    out.push_back('\n');
}

}  // namespace

bool wasReminded(const RemindedLog& log, const Appointment& appointment) {
    return std::any_of(log.entries.begin(), log.entries.end(),
                       [&](const Appointment& entry) { return sameAppointment(entry, appointment); });
}

void markReminded(RemindedLog& log, const Appointment& appointment) {
    if (!wasReminded(log, appointment)) log.entries.push_back(appointment);
}

RemindedLog parseRemindedLog(std::span<const std::uint8_t> bytes) {
    RemindedLog log;
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!all.empty()) {
        std::size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
        Appointment entry;
        if (!line.empty() && line[0] != '#' && parseLine(line, entry)) markReminded(log, entry);
    }
    return log;
}

std::vector<std::uint8_t> formatRemindedLog(const RemindedLog& log) {
    std::vector<std::uint8_t> out(HEADER, HEADER + std::strlen(HEADER));
    for (const Appointment& entry : log.entries) appendLine(out, entry);
    return out;
}

RemindedLogRead readRemindedLog(const DataDirectory& dir) {
    RemindedLogRead read;
    struct stat info {};
    // Only ENOENT means an empty log; any other error of stat goes on to the read below.
    if (::stat((dir.path / REMINDED_FILE).c_str(), &info) != 0 && errno == ENOENT) return read;
    FileContents contents = readWholeFile(dir, REMINDED_FILE);
    if (!contents.readable) {
        // Opened again only to learn the reason from errno; O_NONBLOCK keeps a named pipe at this
        // path from holding up the open.
        int fd = ::open((dir.path / REMINDED_FILE).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        read.ok = false;
        read.reason = fd < 0 ? errorText(errno) : "not a regular file";
        if (fd >= 0) ::close(fd);
        return read;
    }
    read.log = parseRemindedLog(contents.bytes);
    return read;
}

WriteResult saveRemindedLog(const DataDirectory& dir, const RemindedLog& log, std::time_t now) {
    RemindedLog merged;
    RemindedLogRead meanwhile = readRemindedLog(dir);
    // The cast gives both pointers the same type, as the braced list needs. Entries found in both
    // logs are kept once.
    for (const RemindedLog* part : {static_cast<const RemindedLog*>(&meanwhile.log), &log}) {
        for (const Appointment& entry : part->entries)
            if (entry.start >= now - ONE_DAY) markReminded(merged, entry);
    }
    std::sort(merged.entries.begin(), merged.entries.end(), [](const Appointment& a, const Appointment& b) {
        return std::tie(a.start, a.halfHour) < std::tie(b.start, b.halfHour);
    });
    return writeDataFile(dir, REMINDED_FILE, formatRemindedLog(merged));
}

}  // namespace varnolik::remind
