// Loading and saving a month's file. A load takes whatever the file holds without touching
// anything outside slots 1..682; a save writes every in-use slot in ascending order through the
// atomic writer, and keeps the book when the write fails with changes still unwritten.
#include "appointments/month_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varnolik {

namespace {

// The file names are a disk format of their own: they keep these three letters whatever names
// the screens show.
constexpr std::array<const char*, 13> MONTH_FILE_PREFIXES{"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::uint16_t END_OF_RECORDS = 0xFFFF;
constexpr std::size_t MESSAGE_WIDTH = 79;

std::string saveFailureMessage(const std::string& name, const std::string& reason) {
    std::string message = "Cannot save " + name + ": " + reason;
    for (char& c : message) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    if (message.size() > MESSAGE_WIDTH) message.resize(MESSAGE_WIDTH);
    return message;
}

void emptyBook(AppointmentBook& book) {
    clearBook(book);
    clearDayFlags(book);
    book.unsavedChanges = false;
    book.loadedFileName.clear();
    book.fileUnreadable = false;
}

}  // namespace

std::string monthFileName(const CalendarState& state) {
    int month = state.month >= 1 && state.month <= 12 ? state.month : 1;
    std::string name = MONTH_FILE_PREFIXES[month];
    int year = state.year;
    if (year >= 1900 && year <= 1999) {
        name += static_cast<char>('0' + (year - 1900) / 10);
        name += static_cast<char>('0' + (year - 1900) % 10);
    } else {
        // Four digits, so that 1926 and 2026 can never share a file.
        int digits = year < 0 ? 0 : year % 10000;
        for (int scale = 1000; scale >= 1; scale /= 10) name += static_cast<char>('0' + digits / scale % 10);
    }
    name += "apt.dat";
    return name;
}

void loadMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir) {
    emptyBook(book);
    std::optional<std::string> found = findFileNoCase(dir, monthFileName(state));
    if (!found) return;
    book.loadedFileName = *found;
    FileContents contents = readWholeFile(dir, *found);
    if (!contents.readable) {
        book.fileUnreadable = true;
        return;
    }

    const std::vector<std::uint8_t>& bytes = contents.bytes;
    std::size_t at = 0;
    while (bytes.size() - at >= 2) {
        std::uint16_t slot = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        if (slot == END_OF_RECORDS) break;
        if (slot < 1 || slot > BOOK_SLOTS) {
            // No such slot: its text is read and dropped, and the load goes on.
            at += std::min(bytes.size() - at, static_cast<std::size_t>(SLOT_TEXT_WIDTH));
            continue;
        }
        AppointmentSlot& record = book.slots[slot];
        record.flag() = SLOT_IN_USE;
        book.dayHasAppointments[(slot - 1) / SLOTS_PER_DAY + 1] = 1;
        // A record cut short by the end of the file is still in use; 255 marks what is missing.
        std::size_t present = std::min(bytes.size() - at, static_cast<std::size_t>(SLOT_TEXT_WIDTH));
        auto text = record.bytes.begin() + 1;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), present, text);
        std::fill(text + static_cast<std::ptrdiff_t>(present), text + SLOT_TEXT_WIDTH, std::uint8_t{255});
        at += present;
        record.terminator() = RECORD_TERMINATOR;
    }
}

SaveOutcome saveMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir) {
    std::string name = monthFileName(state);
    // Written back under the name it was found by, so JAN88APT.DAT does not gain a twin.
    if (!book.loadedFileName.empty() && sameNameNoCase(book.loadedFileName, name)) name = book.loadedFileName;

    // A file that was there but could not be read showed as an empty month; writing that empty
    // month over it would destroy what it holds, so only the user's own changes may replace it.
    if (book.fileUnreadable && !book.unsavedChanges) {
        emptyBook(book);
        return SaveOutcome{};
    }

    std::vector<std::uint8_t> bytes;
    for (int slot = 1; slot <= BOOK_SLOTS; ++slot) {
        const AppointmentSlot& record = book.slots[slot];
        if (!record.inUse()) continue;
        bytes.push_back(static_cast<std::uint8_t>(slot & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(slot >> 8));
        for (std::size_t position = 1; position <= SLOT_TEXT_WIDTH; ++position)
            bytes.push_back(record.text(position));
    }

    WriteResult written = writeFileAtomically(dir, name, bytes);
    if (!written.ok && book.unsavedChanges)
        return SaveOutcome{false, saveFailureMessage(name, written.reason)};
    // Without changes a failed write loses nothing: the file still holds what the book held.
    emptyBook(book);
    return SaveOutcome{};
}

}  // namespace varnolik
