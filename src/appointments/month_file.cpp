// Loading and saving a month's file. A load reads a record at a time and takes whatever the file
// holds without touching anything outside slots 1..682; a save writes every in-use slot in
// ascending order through the data file writer, and keeps the book when the write fails with
// changes still unwritten. Changes are judged by content: the book against the image of what
// its file held when loaded or last saved.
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

std::string oneLine(std::string message) {
    for (char& c : message) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    if (message.size() > MESSAGE_WIDTH) message.resize(MESSAGE_WIDTH);
    return message;
}

std::string saveFailureMessage(const std::string& name, const std::string& reason) {
    return oneLine("Cannot save " + name + ": " + reason);
}

std::string readFailureMessage(const std::string& name, const std::string& reason) {
    return oneLine("Cannot read " + name + ": " + reason);
}

void emptyBook(AppointmentBook& book) {
    clearBook(book);
    clearDayFlags(book);
    book.savedImage.clear();
    book.loadedFileName.clear();
    book.fileUnreadable = false;
    book.readProblem.clear();
}

// The month's file could not be read, or stopped being readable part-way: the book holds none
// of it, so that nothing of it is shown as if it were all.
void markUnreadable(AppointmentBook& book, const std::string& name, const std::string& reason) {
    clearBook(book);
    clearDayFlags(book);
    book.savedImage.clear();
    book.fileUnreadable = true;
    book.readProblem = readFailureMessage(name, reason);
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

bool isMonthFileName(std::string_view name) {
    constexpr std::string_view ENDING = "apt.dat";
    if (name.size() != 3 + 2 + ENDING.size() && name.size() != 3 + 4 + ENDING.size()) return false;
    bool month = false;
    for (int m = 1; m <= 12; ++m) month = month || sameNameNoCase(name.substr(0, 3), MONTH_FILE_PREFIXES[m]);
    std::string_view digits = name.substr(3, name.size() - 3 - ENDING.size());
    bool numeric = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return month && numeric && sameNameNoCase(name.substr(name.size() - ENDING.size()), ENDING);
}

std::vector<std::uint8_t> monthFileBytes(const AppointmentBook& book) {
    std::vector<std::uint8_t> bytes;
    for (int slot = 1; slot <= BOOK_SLOTS; ++slot) {
        const AppointmentSlot& record = book.slots[slot];
        if (!record.inUse()) continue;
        bytes.push_back(static_cast<std::uint8_t>(slot & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(slot >> 8));
        for (std::size_t position = 1; position <= SLOT_TEXT_WIDTH; ++position)
            bytes.push_back(record.text(position));
    }
    return bytes;
}

bool monthHasUnsavedChanges(const AppointmentBook& book) { return monthFileBytes(book) != book.savedImage; }

void loadMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir) {
    emptyBook(book);
    std::optional<std::string> found = findFileNoCase(dir, monthFileName(state));
    if (!found) return;
    book.loadedFileName = *found;
    DataFileReader file(dir, *found);
    if (file.state() == DataFileReader::State::Missing) return;
    if (file.state() == DataFileReader::State::Unreadable) {
        markUnreadable(book, *found, file.reason());
        return;
    }

    // Read as it goes: a record at a time, whatever the file's length.
    for (;;) {
        std::array<std::uint8_t, 2> number{};
        if (file.read(number) < 2) break;
        std::uint16_t slot = static_cast<std::uint16_t>(number[0] | number[1] << 8);
        if (slot == END_OF_RECORDS) break;
        std::array<std::uint8_t, SLOT_TEXT_WIDTH> text{};
        std::size_t got = file.read(text);
        // No such slot: its text is read and dropped, and the load goes on.
        if (slot < 1 || slot > BOOK_SLOTS) continue;
        AppointmentSlot& record = book.slots[slot];
        record.flag() = SLOT_IN_USE;
        book.dayHasAppointments[(slot - 1) / SLOTS_PER_DAY + 1] = 1;
        for (std::size_t position = 1; position <= SLOT_TEXT_WIDTH; ++position) {
            // A record cut short by the end of the file is still in use; 255 marks what is missing.
            record.text(position) = position <= got ? text[position - 1] : 255;
        }
        record.terminator() = RECORD_TERMINATOR;
    }
    if (file.state() == DataFileReader::State::Unreadable) {
        markUnreadable(book, *found, file.reason());
        return;
    }
    book.savedImage = monthFileBytes(book);
}

SaveOutcome saveMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir) {
    std::string name = monthFileName(state);
    // Written back under the name it was found by, so JAN88APT.DAT does not gain a twin.
    if (!book.loadedFileName.empty() && sameNameNoCase(book.loadedFileName, name)) name = book.loadedFileName;

    std::vector<std::uint8_t> bytes = monthFileBytes(book);
    bool changed = bytes != book.savedImage;
    // A file that was there but could not be read showed as an empty month; nothing may be
    // written over what it holds, and what was typed stays in the book.
    if (book.fileUnreadable) {
        if (changed) return SaveOutcome{false, book.readProblem};
        emptyBook(book);
        return SaveOutcome{};
    }

    WriteResult written = writeDataFile(dir, name, bytes);
    if (!written.ok && changed) {
        return SaveOutcome{false, written.unreadable ? readFailureMessage(name, written.reason)
                                                     : saveFailureMessage(name, written.reason)};
    }
    // Without changes a failed write loses nothing: the file still holds what the book held.
    emptyBook(book);
    return SaveOutcome{};
}

}  // namespace varnolik
