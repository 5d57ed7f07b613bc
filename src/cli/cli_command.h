// What every command of varnolik-cli shares: the data directory it works on, its exit statuses,
// and the shape a command takes (a subcommand of the parser and what runs when it is chosen).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "files/data_directory.h"

namespace varnolik::cli {

// The statuses every command ends with, sync and import too (search ends as grep does, in
// these same numbers, and says so itself). Plain enumerators, so that a room's own int status
// passes through unchanged.
enum ExitStatus : int {
    EXIT_DONE = 0,     // everything done
    EXIT_FAILED = 1,   // an error stopped the work
    EXIT_USAGE = 2,    // the command line could not be understood
    EXIT_PARTIAL = 3,  // done, but something was left out or changed (reported)
};

struct CliContext {
    // The directory the calendar would use: the current one, or -C DIR.
    DataDirectory dir{"."};
};

struct CliCommand {
    CLI::App* subcommand = nullptr;
    // Runs once the whole command line is parsed; returns the exit status.
    std::function<int()> run;
};

// The commands, each in its own file.
CliCommand addListCommand(CLI::App& app, CliContext& context);
CliCommand addNotesCommand(CLI::App& app, CliContext& context);
CliCommand addExportCommand(CLI::App& app, CliContext& context);
CliCommand addRemindCommand(CLI::App& app, CliContext& context);
CliCommand addSearchCommand(CLI::App& app, CliContext& context);
CliCommand addImportCommand(CLI::App& app, CliContext& context);
CliCommand addSyncCommand(CLI::App& app, CliContext& context);
CliCommand addResolveCommand(CLI::App& app, CliContext& context);

}  // namespace varnolik::cli
