// varnolik-cli import: iCalendar files into the month files. The options are read here; the run
// is the iCalendar module's.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_dates.h"
#include "cli/ical_commands.h"

namespace varnolik::cli {

// Declares the import subcommand and returns it with a run that turns the parsed text into
// ical::ImportOptions. The conversion sits in the run because the parser fills the settings only
// after this function has returned. The run checks the two days against each other, then hands
// over to the iCalendar module; context is held by reference and must outlive the command.
CliCommand addImportCommand(CLI::App& app, CliContext& context) {
    struct Settings {
        // Both days stay text here, and an empty string means the option was not given.
        std::string from;
        std::string to;
        bool dryRun = false;
        bool replace = false;
        std::vector<std::string> files;
    };
    // The parser keeps references to these fields and the run shares ownership, so a plain local
    // would be gone by the time the line is parsed.
    auto settings = std::make_shared<Settings>();
    CLI::App* import =
        app.add_subcommand("import", "Place the events of iCalendar files into the month files");
    import->add_option("--from", settings->from, "Only days from this one on (YYYY-MM-DD)")
        ->transform(dateValidator());
    import->add_option("--to", settings->to, "Only days up to this one (YYYY-MM-DD)")
        ->transform(dateValidator());
    import->add_flag("--dry-run", settings->dryRun,
                     "Print what would be done and write nothing (not even the lock file)");
    import->add_flag("--replace", settings->replace, "Overwrite a slot that holds other text");
    import->add_option("FILE", settings->files, "iCalendar files; - is standard input")->required();
    import->footer(
        "Each event comes in at its start in local time: the file's VTIMEZONE, an IANA or a Windows\n"
        "zone name, UTC or floating. A start from 8:00 to 6:59 pm goes into the half-hour that holds it,\n"
        "with its exact time before the text when it is not on the half-hour (\"10:15 Standup\"); an\n"
        "all-day event, or one outside those hours, goes into the first free slot of its day as\n"
        "\"All day Text\" or \"19:30 Text\". Single events of any year come in, a series from a year\n"
        "before today to two years after (one with no day there is reported); --from and --to give\n"
        "the days of both instead, their days included, an end not given open.\n"
        "A slot holding other text is left alone (--replace overwrites it). Each event not imported\n"
        "or changed in text is reported on standard error, then a line of counts.\n"
        "Exit statuses: 0 done; 1 an error stopped the work (a file unreadable or without a calendar,\n"
        "a failed write, the calendar running here); 2 a usage error; 3 done, but some events were\n"
        "not imported, changed in text or unreadable.");

    CliCommand command;
    command.subcommand = import;
    command.run = [settings, &context]() -> int {
        ical::ImportOptions options;
        // Each bound is set on its own; one that was not given stays unset and leaves that end
        // open.
        if (!settings->from.empty()) options.from = parseIsoDate(settings->from);
        if (!settings->to.empty()) options.to = parseIsoDate(settings->to);
        // The parser checks one option at a time, so their order is compared here. Equal days
        // pass: 1988-01-15 for both asks for that single day, while --to 1988-01-14 with the same
        // --from is refused.
        if (options.from && options.to && *options.to < *options.from) {
            std::cerr << "varnolik-cli: import: --to is before --from\n";
            // Returned rather than thrown, since main turns an exception from a run into
            // EXIT_FAILED.
            return EXIT_USAGE;
        }
        options.dryRun = settings->dryRun;
        options.replace = settings->replace;
        options.files = settings->files;
        // The module is loaded by this call at the earliest, so a refused range costs no load. If
        // loading throws, main reports it.
        return icalCommands().runImport(options, context);
    };
    return command;
}

}  // namespace varnolik::cli
