// The agenda: the directory listed once, then each month of the range that has a file loaded
// into one book in turn (a book is large; only one month is needed at a time).
#include "appointments/agenda.h"

#include <algorithm>
#include <memory>

#include "appointments/month_file.h"

namespace varnolik {

namespace {

void readMonthInto(const DataDirectory& dir, Month month, const Date& from, const Date& to,
                   AppointmentBook& book, Agenda& agenda) {
    loadMonth(month, book, dir);
    agenda.months.push_back(month);
    if (book.fileUnreadable) {
        agenda.unreadable.push_back(UnreadableMonth{month, book.loadedFileName, book.readProblem});
        return;
    }
    int days = monthLength(month);
    for (int day = 1; day <= days; ++day) {
        Date date{month.year, month.month, day};
        if (!book.dayHasAppointments[static_cast<std::size_t>(day)] || date < from || to < date) continue;
        for (int halfHour = 1; halfHour <= SLOTS_PER_DAY; ++halfHour) {
            const AppointmentSlot& slot = slotAt(book, day, halfHour);
            if (!slot.inUse()) continue;
            SlotEntry entry{SlotRef{date, halfHour}, {}};
            std::copy(slot.bytes.begin() + 1, slot.bytes.begin() + 1 + SLOT_TEXT_WIDTH, entry.text.begin());
            agenda.slots.push_back(entry);
        }
    }
}

}  // namespace

Agenda readAgenda(const DataDirectory& dir, const Date& from, const Date& to) {
    Agenda agenda;
    MonthFilesFound found = monthsWithFiles(dir);
    if (!found.ok) {
        agenda.listed = false;
        agenda.reason = found.reason;
        return agenda;
    }
    auto book = std::make_unique<AppointmentBook>();
    for (Month month : found.months) {
        if (month < monthOf(from) || monthOf(to) < month) continue;
        readMonthInto(dir, month, from, to, *book, agenda);
    }
    return agenda;
}

Agenda readAgenda(const DataDirectory& dir, const std::vector<Month>& months) {
    Agenda agenda;
    auto book = std::make_unique<AppointmentBook>();
    for (Month month : months) {
        if (month.year < FIRST_DATE.year || month.year > LAST_DATE.year) continue;
        readMonthInto(dir, month, FIRST_DATE, LAST_DATE, *book, agenda);
    }
    return agenda;
}

}  // namespace varnolik
