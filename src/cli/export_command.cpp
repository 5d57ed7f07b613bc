// varnolik-cli export: its options; the run is the iCalendar module's (export_run.cpp).
#include <memory>

#include "cli/cli_dates.h"
#include "cli/ical_commands.h"

namespace varnolik::cli {

// Declares the export subcommand and ties its options to a run that starts only after the line is
// parsed. The parser fills the shared options object through references, and the returned lambda's
// pointer keeps it alive once this function ends; context is held by reference and must outlive
// the command.
CliCommand addExportCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command =
        app.add_subcommand("export", "Every appointment as iCalendar (RFC 5545) on standard output");
    // The run dereferences parseIsoDate's result unchecked, so a malformed date has to be refused
    // during parsing.
    command->add_option("--from", options->from, "The first day exported (default: the first month file's)")
        ->transform(dateValidator())
        ->type_name("DATE");
    command->add_option("--to", options->to, "The last day exported (default: the last month file's)")
        ->transform(dateValidator())
        ->type_name("DATE");
    command->add_flag("--floating", options->floating, "Local times without a time zone");
    CLI::Option* output = command->add_option("-o", options->output, "Write to FILE, put in place when whole")
                              ->type_name("FILE");
    CLI::Option* vdir = command
                            ->add_option("--vdir", options->vdir,
                                         "One <UID>.ics per event in DIR (as khal and vdirsyncer read)")
                            ->type_name("DIR");
    // Giving both is a parse error, so the run never has to choose between them.
    output->excludes(vdir);
    return CliCommand{command, [options, &context] { return icalCommands().runExport(*options, context); }};
}

}  // namespace varnolik::cli
