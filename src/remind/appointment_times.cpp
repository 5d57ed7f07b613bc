// Reading the months a window covers and giving each in-use slot its start.
#include "remind/appointment_times.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appointments/month_file.h"
#include "calendar/calendar_state.h"
#include "calendar/dates.h"
#include "text/fold.h"
#include "text/record_text.h"

namespace varnolik {

namespace {

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

ClockTime halfHourStart(int halfHour) { return ClockTime{8 + (halfHour - 1) / 2, (halfHour - 1) % 2 * 30}; }

std::optional<ClockTime> exactTimeAtStart(std::span<const std::uint8_t> text) {
    std::size_t colon = text.size() > 1 && text[1] == ':' ? 1 : text.size() > 2 && text[2] == ':' ? 2 : 0;
    if (colon == 0 || text.size() < colon + 3) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isDigit(text[i])) return std::nullopt;
    if (!isDigit(text[colon + 1]) || !isDigit(text[colon + 2])) return std::nullopt;
    if (text.size() > colon + 3 && text[colon + 3] != ' ') return std::nullopt;
    int hour = colon == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    int minute = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
    if (hour > 23 || minute > 59) return std::nullopt;
    return ClockTime{hour, minute};
}

std::time_t localMoment(int year, int month, int day, ClockTime time) {
    // mktime would do, but it reads the zone file's status on every call; the zone's offset at a
    // moment, from localtime_r, does not. The wall time taken as UTC, less the offset.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    const std::time_t wall = timegm(&fields);
    auto offsetAt = [](std::time_t moment) {
        std::tm local{};
        localtime_r(&moment, &local);
        return local.tm_gmtoff;
    };
    // The offsets a day either side; the same nearly always. Where they differ, the wall time
    // may be had under either (the hour summer time gives back: the first of the two is taken)
    // or under neither (the hour it skips: taken in the old offset, it falls after the jump),
    // as mktime decides both.
    const long before = offsetAt(wall - 86400);
    const long after = offsetAt(wall + 86400);
    const std::time_t inOld = wall - before;
    if (before == after) return inOld;
    const std::time_t inNew = wall - after;
    const bool oldFits = offsetAt(inOld) == before;
    const bool newFits = offsetAt(inNew) == after;
    if (oldFits && newFits) return std::min(inOld, inNew);
    if (newFits) return inNew;
    return inOld;
}

MonthKey monthOf(std::time_t moment) {
    std::tm fields{};
    localtime_r(&moment, &fields);
    return MonthKey{fields.tm_year + 1900, fields.tm_mon + 1};
}

MonthKey nextMonth(MonthKey month) {
    return month.month == 12 ? MonthKey{month.year + 1, 1} : MonthKey{month.year, month.month + 1};
}

std::optional<MonthKey> monthOfFileName(std::string_view name) {
    // Three letters, two digits (1900..1999) or four, "apt.dat".
    if (name.size() != 12 && name.size() != 14) return std::nullopt;
    std::size_t digits = name.size() - 10;
    int year = 0;
    for (std::size_t i = 3; i < 3 + digits; ++i) {
        if (!isDigit(static_cast<std::uint8_t>(name[i]))) return std::nullopt;
        year = year * 10 + (name[i] - '0');
    }
    if (digits == 2) year += 1900;
    if (year < FIRST_YEAR || year > LAST_YEAR) return std::nullopt;
    CalendarState state;
    state.year = static_cast<std::int16_t>(year);
    for (int month = 1; month <= 12; ++month) {
        state.month = static_cast<std::int16_t>(month);
        if (sameNameNoCase(name, monthFileName(state))) return MonthKey{year, month};
    }
    return std::nullopt;
}

MonthFilesFound monthsWithFiles(const DataDirectory& dir) {
    MonthFilesFound found;
    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr) {
        found.ok = false;
        found.reason = std::strerror(errno);
        return found;
    }
    while (dirent* entry = ::readdir(stream)) {
        if (std::optional<MonthKey> month = monthOfFileName(entry->d_name)) found.months.push_back(*month);
    }
    ::closedir(stream);
    std::sort(found.months.begin(), found.months.end());
    found.months.erase(std::unique(found.months.begin(), found.months.end()), found.months.end());
    return found;
}

AppointmentsRead readAppointments(const DataDirectory& dir, MonthKey first, MonthKey last) {
    std::vector<MonthKey> months;
    for (MonthKey month = first; month <= last; month = nextMonth(month)) months.push_back(month);
    return readAppointments(dir, months);
}

AppointmentsRead readAppointments(const DataDirectory& dir, const std::vector<MonthKey>& months) {
    AppointmentsRead read;
    // One book, reused: it is large, and only one month is needed at a time.
    static thread_local AppointmentBook book;
    for (MonthKey month : months) {
        if (month.year < FIRST_YEAR || month.year > LAST_YEAR) continue;
        CalendarState state;
        state.day = 1;
        state.month = static_cast<std::int16_t>(month.month);
        state.year = static_cast<std::int16_t>(month.year);
        loadMonth(state, book, dir);
        if (book.fileUnreadable) read.unreadable.push_back(book.loadedFileName);
        int days = daysInMonth(state.month, state.year);
        for (int day = 1; day <= days; ++day) {
            if (!book.dayHasAppointments[day]) continue;
            for (int halfHour = 1; halfHour <= SLOTS_PER_DAY; ++halfHour) {
                const AppointmentSlot& slot = book.slots[slotNumber(static_cast<std::int16_t>(day),
                                                                    static_cast<std::int16_t>(halfHour))];
                if (!slot.inUse()) continue;
                Appointment appointment;
                appointment.year = state.year;
                appointment.month = state.month;
                appointment.day = static_cast<std::int16_t>(day);
                appointment.halfHour = static_cast<std::int16_t>(halfHour);
                std::copy(slot.bytes.begin() + 1, slot.bytes.begin() + 1 + SLOT_TEXT_WIDTH,
                          appointment.text.begin());
                std::span<const std::uint8_t> shown = shownText(appointment.text);
                if (shown.empty()) continue;  // nothing to be reminded of
                appointment.startsAt = exactTimeAtStart(shown).value_or(halfHourStart(halfHour));
                appointment.start = localMoment(month.year, month.month, day, appointment.startsAt);
                read.appointments.push_back(appointment);
            }
        }
    }
    return read;
}

std::string isoDate(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::string clockText(ClockTime time) {
    char text[8];
    std::snprintf(text, sizeof text, "%d:%02d", time.hour, time.minute);
    return text;
}

}  // namespace varnolik
