// varnolik-cli sync: the data directory and a vdir brought in step, both ways; the run is
// sync's, and this prints its report on standard error.
#include <iostream>
#include <memory>

#include "cli/cli_command.h"
#include "ical/import_run.h"
#include "sync/sync_run.h"

namespace varnolik::cli {

namespace {

int statusOf(sync::SyncStatus status) {
    switch (status) {
        case sync::SyncStatus::Done:
            return EXIT_DONE;
        case sync::SyncStatus::Partial:
            return EXIT_PARTIAL;
        case sync::SyncStatus::Failed:
            break;
    }
    return EXIT_FAILED;
}

}  // namespace

CliCommand addSyncCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<sync::SyncOptions>();
    CLI::App* sub =
        app.add_subcommand("sync", "Bring the month files and a vdir (as vdirsyncer keeps it) in step");
    sub->add_option("--vdir", options->vdir, "The vdir: a directory of .ics files, one event each")
        ->required();
    sub->add_flag("--dry-run", options->dryRun, "Say what would change and change nothing");
    sub->add_flag("--force", options->force, "Go ahead even when more than half of either side would go");
    return CliCommand{sub, [options, &context] {
                          sync::SyncOutcome outcome =
                              sync::runSync(*options, context.dir, ical::localToday());
                          for (const std::string& line : outcome.lines) std::cerr << line << '\n';
                          return statusOf(outcome.status);
                      }};
}

}  // namespace varnolik::cli
