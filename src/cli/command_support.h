// What the reading commands share: the data directory checked before any work, reports on
// standard error, and standard output written in full or reported as a failure.
#pragma once

#include <cstdio>
#include <string>

#include "appointments/appointment_book.h"
#include "cli/cli_command.h"
#include "cli/cli_dates.h"

namespace varnolik::cli {

// Throws when the data directory is not a directory that can be read.
void requireDataDirectory(const CliContext& context);

// A half-hour's start in 24-hour form: 1 is "08:00", 22 is "18:30".
std::string halfHourTime24(int halfHour);

// One line on standard error, "varnolik-cli: " and the text.
void report(const std::string& text);

// Writes to standard output; throws when it cannot (a full disk, a closed pipe).
void writeOut(const std::string& text);
void finishOutput();

// The month of a date through the calendar's own loader, loaded once as the dates go on.
// A month file that is there but cannot be read is reported once and counts as a problem.
class MonthReader {
public:
    explicit MonthReader(const DataDirectory& dir) : dir_(dir) {}
    const AppointmentBook& month(int year, int month);
    bool problems() const { return problems_; }

private:
    const DataDirectory& dir_;
    AppointmentBook book_{};
    int year_ = 0;
    int month_ = 0;
    bool problems_ = false;
};

}  // namespace varnolik::cli
