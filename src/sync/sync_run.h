// A sync run from start to end: the data directory and a vdir brought in step, both ways, by
// comparing each with what both held at the end of the last run (.varnolik.sync). The run
// chooses how much to look at: a run whose stamps of both sides are as the last one left them
// has nothing to do; one whose vdir directory is as it was looks only at the months whose files
// changed (when the plan stays within them); one whose vdir directory changed reads the directory
// and looks only at the files added, replaced or gone and at the months they and the changed
// month files are in (again when the plan stays within them); any other reads everything that
// changed. It reports in lines for standard error and ends with an outcome; it prints nothing
// itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "files/data_directory.h"

namespace varnolik::sync {

struct SyncOptions {
    std::filesystem::path vdir;
    bool dryRun = false;
    bool force = false;
    // How long a month file's write lock is waited for while another program writes it (the
    // calendar holds it for a save, a few milliseconds).
    std::chrono::milliseconds lockWait{10000};
};

inline constexpr std::string_view SYNC_PROGRAM = "varnolik-cli sync";

enum class SyncStatus {
    Done,     // everything done
    Failed,   // an error stopped the work
    Partial,  // done, but something was reported and left as it was
};

// Which run was made.
enum class RunKind {
    Refused,        // stopped before reading anything (no vdir, the lock held elsewhere)
    NothingToDo,    // both sides' stamps as the last run left them
    ChangedMonths,  // the vdir as it was: only the months whose files changed
    ChangedFiles,   // the vdir's files added, replaced or gone, and the months they and the
                    // month files that changed are in
    Everything,     // every month file, and the vdir's files that changed
};

struct SyncOutcome {
    SyncStatus status = SyncStatus::Done;
    RunKind kind = RunKind::Refused;
    std::vector<std::string> lines;  // the report, a line each, for standard error
};

// The series of the vdir are expanded from a year before `today` to two years after.
SyncOutcome runSync(const SyncOptions& options, const DataDirectory& dir, const Date& today);

}  // namespace varnolik::sync
