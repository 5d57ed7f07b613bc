// The agenda: the directory listed once, then each month of the range that has a file loaded
// into one book in turn (a book is large; only one month is needed at a time).
#include "appointments/agenda.h"

#include <algorithm>
#include <memory>

#include "appointments/month_file.h"
#include "files/journal_format.h"

namespace varnolik {

namespace {

// Byte 0 of a slot is its flag, so the text copied is bytes 1 to 32; the carriage return after it
// is left behind.
SlotEntry entryOf(const AppointmentSlot& slot, const Date& date, int halfHour) {
    SlotEntry entry{SlotRef{date, halfHour}, {}};
    std::copy(slot.bytes.begin() + 1, slot.bytes.begin() + 1 + SLOT_TEXT_WIDTH, entry.text.begin());
    return entry;
}

// Adds one month to the agenda, overwriting the book. The month and its fingerprint go in even
// when the file is unreadable, which keeps the two lists in step.
void readMonthInto(const DataDirectory& dir, Month month, const Date& from, const Date& to,
                   AppointmentBook& book, Agenda& agenda) {
    loadMonth(month, book, dir);
    agenda.months.push_back(month);
    agenda.fingerprints.push_back(fingerprintOf(book));
    if (book.fileUnreadable) {
        agenda.unreadable.push_back(UnreadableMonth{month, book.loadedFileName, book.readReason});
        return;
    }
    int days = monthLength(month);
    // Runs to 31 whatever the month's length, or slots filed under days it lacks would be missed.
    for (int day = 1; day <= BOOK_DAYS; ++day) {
        Date date{month.year, month.month, day};
        if (!book.dayHasAppointments[static_cast<std::size_t>(day)]) continue;
        // The range applies to real days only. For 10 to 20 February 2026, day 5 is skipped, but
        // day 30 goes on to outsideMonth.
        if (day <= days && (date < from || to < date)) continue;
        for (int halfHour = 1; halfHour <= SLOTS_PER_DAY; ++halfHour) {
            const AppointmentSlot& slot = slotAt(book, day, halfHour);
            if (!slot.inUse()) continue;
            (day <= days ? agenda.slots : agenda.outsideMonth).push_back(entryOf(slot, date, halfHour));
        }
    }
}

void append(std::vector<SlotEntry>& to, const std::vector<SlotEntry>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

MonthFingerprint fingerprintOf(const AppointmentBook& book) {
    // A book with no file read gives the default fingerprint, which differs from that of an empty
    // file by its `there`.
    if (!book.fileRead) return {};
    return {true, book.fileImage.size(), fnv1a(book.fileImage)};
}

// The Agenda given to `take` lives for that one call, so a caller must copy what it wants to keep.
// If the listing fails, `take` is not called.
Agenda readAgendaByMonth(const DataDirectory& dir, const Date& from, const Date& to,
                         const std::function<void(const Agenda& month)>& take) {
    Agenda agenda;
    MonthFilesFound found = monthsWithFiles(dir);
    if (!found.ok) {
        agenda.listed = false;
        agenda.reason = found.reason;
        return agenda;
    }
    auto book = std::make_unique<AppointmentBook>();
    for (Month month : found.months) {
        // Compares whole months: 20 January to 3 March reads all three files, and the days are
        // sifted in readMonthInto.
        if (month < monthOf(from) || monthOf(to) < month) continue;
        Agenda part;
        readMonthInto(dir, month, from, to, *book, part);
        take(part);
        agenda.months.push_back(month);
        agenda.fingerprints.insert(agenda.fingerprints.end(), part.fingerprints.begin(),
                                   part.fingerprints.end());
        agenda.unreadable.insert(agenda.unreadable.end(), part.unreadable.begin(), part.unreadable.end());
    }
    return agenda;
}

Agenda readAgenda(const DataDirectory& dir, const Date& from, const Date& to) {
    Agenda whole;
    // The slots are gathered in a separate agenda because the returned one has none; they are
    // moved into it afterwards.
    Agenda listing = readAgendaByMonth(dir, from, to, [&whole](const Agenda& month) {
        append(whole.slots, month.slots);
        append(whole.outsideMonth, month.outsideMonth);
    });
    listing.slots = std::move(whole.slots);
    listing.outsideMonth = std::move(whole.outsideMonth);
    return listing;
}

// The directory is not listed here, so a month without a file still gets its place in `months`.
// One whose year is out of range is dropped, so the result can be shorter than the list given.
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
