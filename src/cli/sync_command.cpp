// varnolik-cli sync: the data directory and a vdir brought in step, both ways. The options are
// read here; the run is sync's, through the iCalendar module, and prints its report on standard
// error.
#include <memory>

#include "cli/ical_commands.h"

namespace varnolik::cli {

CliCommand addSyncCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<sync::SyncOptions>();
    CLI::App* sub =
        app.add_subcommand("sync", "Bring the month files and a vdir (as vdirsyncer keeps it) in step");
    sub->add_option("--vdir", options->vdir, "The vdir: a directory of .ics files, one event each")
        ->required();
    sub->add_flag("--dry-run", options->dryRun, "Say what would change and change nothing");
    sub->add_flag("--force", options->force, "Go ahead even when more than half of either side would go");
    return CliCommand{sub, [options, &context] { return icalCommands().runSync(*options, context); }};
}

}  // namespace varnolik::cli
