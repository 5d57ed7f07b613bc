// What every command of varnolik-cli shares: the data directory it works on, its exit statuses,
// and the shape a command takes (a subcommand of the parser and what runs when it is chosen).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "files/data_directory.h"

namespace varnolik::cli {

// The statuses every command ends with (search ends as grep does and says so itself).
inline constexpr int EXIT_DONE = 0;     // everything done
inline constexpr int EXIT_FAILED = 1;   // an error stopped the work
inline constexpr int EXIT_USAGE = 2;    // the command line could not be understood
inline constexpr int EXIT_PARTIAL = 3;  // done, but something was left out or changed (reported)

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

}  // namespace varnolik::cli
