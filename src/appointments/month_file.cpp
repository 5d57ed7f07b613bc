// Loading and saving a month's file. A load reads a record at a time and takes whatever the file
// holds without touching anything outside slots 1..682; a save writes every in-use slot in
// ascending order through the data file writer, and the book stays as it is either way. Changes
// are judged by content: the book against the image of what its file held when loaded or last
// saved.
#include "appointments/month_file.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "appointments/month_merge.h"
#include "files/file_io.h"
#include "files/record_file.h"
#include "files/state_directory.h"

namespace varnolik {

namespace {

// The file names are a disk format of their own: they keep these three letters whatever names
// the screens show.
constexpr std::array<const char*, 13> MONTH_FILE_PREFIXES{"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::uint16_t END_OF_RECORDS = 0xFFFF;

// Why a file under a month's name that holds no month's records is left alone.
constexpr const char* NOT_A_MONTH_FILE = "not a month file";

}  // namespace

std::string monthFileName(Month month) {
    std::string name = MONTH_FILE_PREFIXES[month.month >= 1 && month.month <= 12 ? month.month : 1];
    int year = month.year;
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

std::optional<Month> monthOfFileName(std::string_view name) {
    // Three letters, two digits (1900..1999) or four, "apt.dat"; then the calendar's own naming
    // decides, so that the two can never disagree.
    if (name.size() != 12 && name.size() != 14) return std::nullopt;
    std::size_t digits = name.size() - 10;
    int year = 0;
    for (std::size_t i = 3; i < 3 + digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        year = year * 10 + (name[i] - '0');
    }
    if (digits == 2) year += 1900;
    if (year < FIRST_DATE.year || year > LAST_DATE.year) return std::nullopt;
    for (int month = 1; month <= 12; ++month) {
        if (sameNameNoCase(name.substr(0, 3), MONTH_FILE_PREFIXES[month])) {
            if (!sameNameNoCase(name, monthFileName(Month{year, month}))) return std::nullopt;
            return Month{year, month};
        }
    }
    return std::nullopt;
}

bool isMonthFileName(std::string_view name) { return monthOfFileName(name).has_value(); }

MonthFilesFound monthsWithFiles(const DataDirectory& dir) {
    MonthFilesFound found;
    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr) {
        found.ok = false;
        found.reason = errorText(errno);
        return found;
    }
    while (dirent* entry = ::readdir(stream)) {
        if (std::optional<Month> month = monthOfFileName(entry->d_name)) found.months.push_back(*month);
    }
    ::closedir(stream);
    std::sort(found.months.begin(), found.months.end());
    found.months.erase(std::unique(found.months.begin(), found.months.end()), found.months.end());
    return found;
}

std::vector<std::uint8_t> monthFileBytes(const AppointmentBook& book) { return encodeRecords(book.slots); }

bool monthHasUnsavedChanges(const AppointmentBook& book) { return monthFileBytes(book) != book.savedImage; }

void loadMonth(Month month, AppointmentBook& book, const DataDirectory& dir) {
    clearBook(book);
    clearDayFlags(book);
    bool loaded = loadRecordFile(
        book, dir, monthFileName(month), book.slots, END_OF_RECORDS, NOT_A_MONTH_FILE, [&book](int slot) {
            book.dayHasAppointments[static_cast<std::size_t>((slot - 1) / SLOTS_PER_DAY + 1)] = 1;
        });
    if (!loaded) {
        clearBook(book);
        clearDayFlags(book);
    }
}

WriteResult saveMonth(Month month, AppointmentBook& book, const DataDirectory& dir) {
    return saveStoreFile(book, dir, storeFileName(book, monthFileName(month)), monthFileBytes(book));
}

FileTake takeMonthFile(Month month, AppointmentBook& book, const DataDirectory& dir) {
    FileTake took;
    std::string name = monthFileName(month);
    AppointmentBook base;
    AppointmentBook theirs;
    std::optional<OtherWrite> write =
        readOtherWrite(book, dir, name, base.slots, theirs.slots, END_OF_RECORDS);
    if (!write) return took;
    std::vector<SlotConflict> conflicts = mergeMonth(base, theirs, book);
    tookOtherWrite(book, std::move(*write), monthFileBytes(theirs));
    took.taken = true;
    std::vector<std::uint8_t> unplaced = unplacedRecords(conflicts);
    RecoveryFile copy;
    if (!unplaced.empty()) copy = writeRecoveryFile(dir, name, unplaced);
    took.conflict = monthConflictLine(conflicts, copy.path.string(), copy.ok ? "" : copy.reason);
    return took;
}

WriteResult saveMonthMerging(Month month, AppointmentBook& book, const DataDirectory& dir, FileTake& took) {
    took = monthHasUnsavedChanges(book) ? takeMonthFile(month, book, dir) : FileTake{};
    return saveMonth(month, book, dir);
}

}  // namespace varnolik
