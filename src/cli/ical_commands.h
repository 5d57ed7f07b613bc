// The commands that read or write iCalendar (import, export, sync, resolve) run in a module of their own,
// loaded only when one of them is chosen: libical and ICU take longer to load than list, search
// or remind take to run. The program keeps every command's options, help and checks, so
// "--help" and a wrong command line never load the module; what runs once the line is parsed
// is the module's.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "ical/import_run.h"
#include "sync/sync_run.h"

namespace varnolik::cli {

struct ExportOptions {
    std::string from;
    std::string to;
    bool floating = false;
    std::string output;
    std::string vdir;
};

// What the module gives the program: the version it was built as (a module left from another
// version is refused, not run), and the commands' runs, each returning the exit status.
struct IcalCommands {
    const char* version = nullptr;
    int (*runImport)(const ical::ImportOptions& options, const CliContext& context) = nullptr;
    int (*runExport)(const ExportOptions& options, const CliContext& context) = nullptr;
    int (*runSync)(const sync::SyncOptions& options, const CliContext& context) = nullptr;
    // The vdir's file, then the server's.
    int (*runResolve)(const std::vector<std::string>& files, const CliContext& context) = nullptr;
};

// The module's one entry point.
inline constexpr const char* ICAL_COMMANDS_ENTRY = "varnolik_ical_commands";
inline constexpr const char* ICAL_COMMANDS_MODULE = "varnolik-ical.so";

// The module's commands, loaded on the first call from beside the program (see ical_module.cpp).
// Throws, with a line for the user, when the module cannot be loaded.
const IcalCommands& icalCommands();

}  // namespace varnolik::cli
