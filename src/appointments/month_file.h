// One file per month: records of a 16-bit little-endian slot number and 32 text bytes, in
// ascending slot order, no header. 1900..1999 are named Jan88apt.dat; other years carry all
// four digits (Jan2026apt.dat).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/appointment_book.h"
#include "calendar/date.h"
#include "files/data_directory.h"

namespace varnolik {

std::string monthFileName(Month month);
// The month whose file the calendar would open under `name` ("Jan88apt.dat",
// "JAN2026APT.DAT"): monthFileName gives the name back, without regard to case. A stray
// "Jan1988apt.dat" is no month's.
std::optional<Month> monthOfFileName(std::string_view name);
bool isMonthFileName(std::string_view name);

struct MonthFilesFound {
    bool ok = true;
    std::string reason;         // why the directory could not be listed
    std::vector<Month> months;  // in date order, each once
};
// Every month of the directory that has a file.
MonthFilesFound monthsWithFiles(const DataDirectory& dir);

// The bytes the month's file gets for this book: a record per slot in use, in slot order.
std::vector<std::uint8_t> monthFileBytes(const AppointmentBook& book);

// Whether the book would write anything other than what its file held when it was loaded or
// last saved: an edit that was undone leaves nothing to save.
bool monthHasUnsavedChanges(const AppointmentBook& book);

// Makes the book hold the month. A file that is there but cannot
// be read leaves the book empty with fileUnreadable set and readProblem saying why.
void loadMonth(Month month, AppointmentBook& book, const DataDirectory& dir);

// Writes the book to the month's file, as saveStoreFile does: a file that already holds exactly
// these bytes is not written again, the book stays as it is either way, and a failure with
// unsaved changes carries the line for row 22 in its message. The file of a month that could
// not be read is never written: a save with changes fails with the book's readProblem.
WriteResult saveMonth(Month month, AppointmentBook& book, const DataDirectory& dir);
// Takes into the book what another program wrote to the month's file since the book read or
// wrote it, merged slot by slot with the book's own changes (mergeMonth); the other texts of a
// day that is full are kept in a recovery file of the month file's form. The book then counts
// the file as read, so what it holds beyond it is its unsaved change. Nothing is taken while
// the file is as it was, or when it cannot be read as a month file now.
FileTake takeMonthFile(Month month, AppointmentBook& book, const DataDirectory& dir);
// The calendar's save: a book with changes first takes what another program wrote meanwhile,
// then saveMonth. `took` says what was taken.
WriteResult saveMonthMerging(Month month, AppointmentBook& book, const DataDirectory& dir, FileTake& took);

// The name a month save's result has long had in callers: the same type.
using SaveOutcome = WriteResult;

}  // namespace varnolik
