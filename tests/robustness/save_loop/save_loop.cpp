// A process that does nothing but save, for the kill test: it writes the month file and the
// note pad through the calendar's own saves, the two generations in turn, until it is killed.
// "once N" writes generation N a single time and ends; "repair" does what a start of the
// calendar does before it reads anything (journals played back, temporaries removed) and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program.h"
#include "appointments/month_file.h"
#include "notepad/note_pad.h"
#include "save_contents.h"

using namespace varnolik;
using namespace varnolik::robustness;

namespace {

// Never on the heap: the book is ~23 kB, the note pad ~4 kB, as in the calendar itself.
AppointmentBook book;
NotePad pad;

bool saveGeneration(int generation, const DataDirectory& dir) {
    CalendarState state;
    state.day = 1;
    state.month = MONTH;
    state.year = YEAR;
    clearBook(book);
    clearDayFlags(book);
    for (int slot = 1; slot <= BOOK_SLOTS; ++slot) {
        if (!slotUsed(generation, slot)) continue;
        std::string text = recordText(generation, slot, SLOT_TEXT_WIDTH);
        book.slots[slot].flag() = SLOT_IN_USE;
        for (int i = 1; i <= SLOT_TEXT_WIDTH; ++i)
            book.slots[slot].text(i) = static_cast<std::uint8_t>(text[i - 1]);
        book.dayHasAppointments[(slot - 1) / SLOTS_PER_DAY + 1] = 1;
    }
    WriteResult month = saveMonth(monthOf(state), book, dir);
    if (!month.ok) {
        std::fprintf(stderr, "save_loop: %s\n", month.message.c_str());
        return false;
    }

    clearNotePad(pad);
    for (int line = 1; line <= NOTE_LINES; ++line) {
        if (!lineUsed(generation, line)) continue;
        std::string text = recordText(generation, line, NOTE_TEXT_WIDTH);
        pad.lines[line].flag() = SLOT_IN_USE;
        for (int i = 1; i <= NOTE_TEXT_WIDTH; ++i)
            pad.lines[line].text(i) = static_cast<std::uint8_t>(text[i - 1]);
    }
    WriteResult notes = saveNotePad(pad, dir);
    if (!notes.ok) {
        std::fprintf(stderr, "save_loop: cannot save the note pad: %s\n", notes.reason.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[2], "once") == 0) {
        return saveGeneration(std::atoi(argv[3]), DataDirectory{argv[1]}) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[2], "repair") == 0) {
        repairKilledSaves(DataDirectory{argv[1]});
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[2], "stop") == 0) {
        // The saves of a stop signal over the new generation typed into a desk loaded from the
        // directory; what they report goes to standard output, and an exception that escapes
        // them ends the program with status 4.
        static Desk desk;
        DataDirectory dir{argv[1]};
        desk.state.day = 28;
        desk.state.month = MONTH;
        desk.state.year = YEAR;
        loadMonth(monthOf(desk.state), desk.book, dir);
        loadNotePad(desk.notes, dir);
        for (int slot = 1; slot <= 3; ++slot) {
            desk.book.slots[slot].flag() = SLOT_IN_USE;
            std::string text = recordText(1, slot, SLOT_TEXT_WIDTH);
            for (int i = 1; i <= SLOT_TEXT_WIDTH; ++i)
                desk.book.slots[slot].text(i) = static_cast<std::uint8_t>(text[i - 1]);
        }
        desk.notes.lines[1].flag() = SLOT_IN_USE;
        try {
            saveOnStop(desk, dir);
        } catch (...) {
            return 4;
        }
        std::fputs(desk.stopReport.c_str(), stdout);
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[2], "loop") != 0) {
        std::fprintf(
            stderr,
            "usage: save_loop DIRECTORY loop | DIRECTORY once 0|1 | DIRECTORY repair | DIRECTORY stop\n");
        return 2;
    }
    DataDirectory dir{argv[1]};
    // The test waits for this line, so that its kill lands among the saves, not in the start-up.
    std::printf("saving\n");
    std::fflush(stdout);
    for (int generation = 1;; generation ^= 1) {
        if (!saveGeneration(generation, dir)) return 1;
    }
}
