// varnolik-cli: the calendar's data directory from the shell. Each command lives in a file of
// its own and is listed here; the command line is parsed whole before any file is touched, and
// a command line that cannot be understood ends with status 2.
#include <csignal>
#include <exception>
#include <vector>

#include "cli/cli_command.h"
#include "cli/command_support.h"

#ifndef VARNOLIK_VERSION
#define VARNOLIK_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace varnolik::cli;
    // A file size limit must fail the write that meets it (reported, the old file kept),
    // not kill the program half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"The appointments and note pad of a varnolik data directory, from the shell."};
    app.name("varnolik-cli");
    app.set_version_flag("--version", "varnolik-cli " VARNOLIK_VERSION);
    CliContext context;
    app.add_option_function<std::string>(
           "-C", [&](const std::string& dir) { context.dir.path = dir; },
           "The data directory (default: the current directory)")
        ->type_name("DIR");
    app.require_subcommand(1, 1);
    // -C may also stand after the command: varnolik-cli list -C ~/calendar.
    app.fallthrough();
    app.footer(
        "Exit statuses: 0 done; 1 an error stopped the work; 2 a usage error; 3 done, but something\n"
        "was left out or changed (each one reported on standard error).");

    std::vector<CliCommand> commands{
        addListCommand(app, context),   addNotesCommand(app, context),  addExportCommand(app, context),
        addImportCommand(app, context), addRemindCommand(app, context), addSearchCommand(app, context),
        addSyncCommand(app, context),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& wrong) {
        app.exit(wrong);
        return EXIT_USAGE;
    }
    for (const CliCommand& command : commands) {
        if (command.subcommand->parsed()) {
            try {
                return command.run();
            } catch (const std::exception& failure) {
                report(failure.what());
                return EXIT_FAILED;
            }
        }
    }
    return EXIT_USAGE;
}
