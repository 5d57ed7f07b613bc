// Reading the months a window covers and giving each in-use slot its start.
#include "remind/appointment_times.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appointments/agenda.h"
#include "text/record_text.h"

namespace varnolik::remind {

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

Month monthAt(std::time_t moment) {
    std::tm fields{};
    localtime_r(&moment, &fields);
    return Month{fields.tm_year + 1900, fields.tm_mon + 1};
}

namespace {

AppointmentsRead appointmentsOf(Agenda agenda) {
    AppointmentsRead read;
    for (const UnreadableMonth& month : agenda.unreadable) read.unreadable.push_back(month.fileName);
    for (const SlotEntry& entry : agenda.slots) {
        std::span<const std::uint8_t> shown = shownText(entry.text);
        if (shown.empty()) continue;  // nothing to be reminded of
        Appointment appointment;
        appointment.year = static_cast<std::int16_t>(entry.at.date.year);
        appointment.month = static_cast<std::int16_t>(entry.at.date.month);
        appointment.day = static_cast<std::int16_t>(entry.at.date.day);
        appointment.halfHour = static_cast<std::int16_t>(entry.at.halfHour);
        appointment.text = entry.text;
        AppointmentStart start = appointmentStart(entry.at.halfHour, shown);
        appointment.startsAt = start.time;
        appointment.allDay = start.kind == StartKind::AllDay;
        appointment.start =
            localMoment(entry.at.date.year, entry.at.date.month, entry.at.date.day, appointment.startsAt);
        read.appointments.push_back(appointment);
    }
    return read;
}

}  // namespace

AppointmentsRead readAppointments(const DataDirectory& dir, Month first, Month last) {
    return appointmentsOf(
        readAgenda(dir, Date{first.year, first.month, 1}, Date{last.year, last.month, monthLength(last)}));
}

AppointmentsRead readAppointments(const DataDirectory& dir, const std::vector<Month>& months) {
    return appointmentsOf(readAgenda(dir, months));
}

}  // namespace varnolik::remind
