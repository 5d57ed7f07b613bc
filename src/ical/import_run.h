// The import command's work from the files named to the month files: read every file first
// (nothing is written when one cannot be read), then take the directory lock, then place the
// events month by month through the month file's own loader and saver, and keep
// ".varnolik.uids" in step with what was written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "appointments/placement.h"
#include "files/data_directory.h"
#include "ical/import_events.h"
#include "ical/import_report.h"

namespace varnolik::ical {

struct ImportOptions {
    std::optional<Date> from;
    std::optional<Date> to;
    bool dryRun = false;
    bool replace = false;
    std::vector<std::string> files;  // "-" is standard input
    // No input larger than this is read (a file that is larger is refused before anything
    // else is done).
    std::uint64_t largestInput = LARGEST_FOREIGN_FILE;
    // How long a month file's write lock is waited for while another program writes it (the
    // calendar holds it for a save, a few milliseconds).
    std::chrono::milliseconds lockWait{10000};
    // The occurrences read are held this many bytes at a time; each time that is full they are
    // written to a temporary file, to be read back a month at a time.
    std::size_t spoolBuffer = std::size_t{4} << 20;
};

// Returns the exit status: 0 all done, 1 stopped by an error, 3 done with events not imported
// or changed in text. Reports go to `err`; --dry-run's plan goes to `out`.
int runImport(const ImportOptions& options, const DataDirectory& dir, const Date& today, std::istream& input,
              std::ostream& out, std::ostream& err, ImportCounts* counts = nullptr);

// Today's local date, as the calendar reads it (a clock past the year 9999 is in 9999).
Date localToday();

}  // namespace varnolik::ical
