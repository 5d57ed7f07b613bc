// Any bytes at all as a month file: the load must stay inside slots 1..682, leave every slot
// either free or in use with its terminator in place, flag exactly the days that have
// appointments, and what it loaded must survive a save and a second load unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "appointments/month_file.h"
#include "fuzz_directory.h"

using namespace varnolik;

namespace {

AppointmentBook book;
AppointmentBook reloaded;

void check(bool condition) {
    if (!condition) std::abort();
}

void checkWhole(const AppointmentBook& loaded) {
    for (int day = 1; day <= BOOK_DAYS; ++day) {
        bool any = false;
        for (int halfHour = 1; halfHour <= SLOTS_PER_DAY; ++halfHour) {
            const AppointmentSlot& slot = loaded.slots[(day - 1) * SLOTS_PER_DAY + halfHour];
            check(slot.flag() == SLOT_IN_USE || slot.flag() == ' ');
            check(slot.bytes[SLOT_TEXT_WIDTH + 1] == RECORD_TERMINATOR);
            any = any || slot.inUse();
        }
        check(loaded.dayHasAppointments[day] == (any ? 1 : 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DataDirectory dir{fuzzing::scratchDirectory()};
    CalendarState state;
    state.day = 1;
    state.month = 9;
    state.year = 1988;
    fuzzing::writeInput(dir.path / "Sep88apt.dat", data, size);

    const AppointmentSlot untouched = book.slots[0];
    loadMonth(monthOf(state), book, dir);
    check(std::memcmp(&book.slots[0], &untouched, sizeof untouched) == 0);
    check(book.loadedFileName == "Sep88apt.dat");
    if (book.fileUnreadable) {
        // Records that name no slot: not a month file, shown empty and never written over.
        check(book.readProblem == "Cannot read Sep88apt.dat: not a month file");
        for (int slot = 1; slot <= BOOK_SLOTS; ++slot) check(!book.slots[slot].inUse());
        return 0;
    }
    check(!monthHasUnsavedChanges(book));
    checkWhole(book);

    // Save then load is lossless: the same slots, the same text bytes, the same day flags.
    AppointmentBook saved = book;
    WriteResult outcome = saveMonth(monthOf(state), saved, dir);
    check(outcome.ok);
    loadMonth(monthOf(state), reloaded, dir);
    for (int slot = 1; slot <= BOOK_SLOTS; ++slot)
        check(reloaded.slots[slot].bytes == book.slots[slot].bytes);
    check(reloaded.dayHasAppointments == book.dayHasAppointments);
    return 0;
}
