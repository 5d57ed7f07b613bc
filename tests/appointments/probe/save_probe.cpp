// A month save in a process of its own, so the tests can run it as another user, under a file
// size limit or with failing system calls. It loads September 1988 from the directory, types an
// appointment into the 5th at 8:00 when told to ("edit"), saves, and reports what became of the
// book on standard output; "edit-retry" then saves once more, as F10 pressed again does, and
// reports that save's outcome too.
#include <cstdio>
#include <cstring>
#include <string>

#include "appointments/line_entry.h"
#include "appointments/month_file.h"
#include "console/memory_display.h"

using namespace varnolik;

int main(int argc, char** argv) {
    bool retry = argc == 3 && std::strcmp(argv[2], "edit-retry") == 0;
    if (argc != 3 || (std::strcmp(argv[2], "edit") != 0 && std::strcmp(argv[2], "browse") != 0 && !retry)) {
        std::fprintf(stderr, "usage: save_probe DIRECTORY edit|edit-retry|browse\n");
        return 2;
    }
    DataDirectory dir{argv[1]};
    CalendarState state;
    state.day = 5;
    state.month = 9;
    state.year = 1988;
    state.halfHour = 1;
    AppointmentBook book;
    loadMonth(monthOf(state), book, dir);

    if (std::strcmp(argv[2], "browse") != 0) {
        MemoryDisplay display;
        ScreenLayer screen(display);
        display.typeText("Dentist\r");
        insertAppointment(state, book, screen);
    }
    WriteResult outcome = saveMonth(monthOf(state), book, dir);
    if (retry) {
        WriteResult again = saveMonth(monthOf(state), book, dir);
        std::printf("retry_ok=%d\nretry_message=%s\n", again.ok ? 1 : 0, again.message.c_str());
    }

    const AppointmentSlot& typed = book.slots[slotNumber(5, 1)];
    std::string text(typed.bytes.begin() + 1, typed.bytes.begin() + 1 + SLOT_TEXT_WIDTH);
    bool kept = typed.inUse() && text.rfind("Dentist ", 0) == 0 && book.dayHasAppointments[5] == 1 &&
                monthHasUnsavedChanges(book);
    int inUse = 0;
    for (int slot = 1; slot <= BOOK_SLOTS; ++slot) inUse += book.slots[slot].inUse() ? 1 : 0;
    std::printf("ok=%d\nkept=%d\nslots=%d\nmessage=%s\n", outcome.ok ? 1 : 0, kept ? 1 : 0, inUse,
                outcome.message.c_str());
    return 0;
}
