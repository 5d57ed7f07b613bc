// Loading and saving a month's file. A load reads a record at a time and takes whatever the file
// holds without touching anything outside slots 1..682; a save writes every in-use slot in
// ascending order through the data file writer, and the book stays as it is either way. Changes
// are judged by content: the book against the image of what its file held when loaded or last
// saved.
#include "appointments/month_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/record_file.h"

namespace varnolik {

namespace {

// The file names are a disk format of their own: they keep these three letters whatever names
// the screens show.
constexpr std::array<const char*, 13> MONTH_FILE_PREFIXES{"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::uint16_t END_OF_RECORDS = 0xFFFF;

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

std::vector<std::uint8_t> monthFileBytes(const AppointmentBook& book) { return encodeRecords(book.slots); }

bool monthHasUnsavedChanges(const AppointmentBook& book) { return monthFileBytes(book) != book.savedImage; }

void loadMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir) {
    clearBook(book);
    clearDayFlags(book);
    forgetStoreFile(book);
    std::optional<std::string> found = findFileNoCase(dir, monthFileName(state));
    if (!found) return;
    book.loadedFileName = *found;
    DataFileReader file(dir, *found);
    if (file.state() == DataFileReader::State::Missing) return;
    if (file.state() == DataFileReader::State::Open) {
        decodeRecords(file, book.slots, END_OF_RECORDS,
                      [&book](int slot) { book.dayHasAppointments[(slot - 1) / SLOTS_PER_DAY + 1] = 1; });
    }
    if (file.state() == DataFileReader::State::Unreadable) {
        // Read or not at all: nothing of a file that stopped being readable part-way is shown as
        // if it were all.
        clearBook(book);
        clearDayFlags(book);
        markStoreFileUnreadable(book, *found, file.reason());
        return;
    }
    book.savedImage = monthFileBytes(book);
}

WriteResult saveMonth(const CalendarState& state, AppointmentBook& book, const DataDirectory& dir) {
    return saveStoreFile(book, dir, storeFileName(book, monthFileName(state)), monthFileBytes(book));
}

}  // namespace varnolik
