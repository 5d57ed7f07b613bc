// The iCalendar module's entry point: the table of its commands' runs. Import, sync and resolve
// are their rooms' runs with today's local date and the standard streams; export is export_run.cpp.
#include <exception>
#include <iostream>

#include "cli/command_support.h"
#include "cli/ical_runs.h"
#include "ical/resolve_run.h"

#ifndef VARNOLIK_VERSION
#define VARNOLIK_VERSION "unknown"
#endif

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

int runImportCommand(const ical::ImportOptions& options, const CliContext& context) {
    return ical::runImport(options, context.dir, ical::localToday(), std::cin, std::cout, std::cerr);
}

int runSyncCommand(const sync::SyncOptions& options, const CliContext& context) {
    sync::SyncOutcome outcome = sync::runSync(options, context.dir, ical::localToday());
    for (const std::string& line : outcome.lines) std::cerr << line << '\n';
    return statusOf(outcome.status);
}

int runResolveCommand(const std::vector<std::string>& files, const CliContext&) {
    return ical::runResolve(files.at(0), files.at(1), std::cerr) == ical::ResolveStatus::Done ? EXIT_DONE
                                                                                              : EXIT_FAILED;
}

// What is thrown inside the module is reported inside it, so nothing but a status crosses back.
template <typename Options, int (*run)(const Options&, const CliContext&)>
int reported(const Options& options, const CliContext& context) {
    try {
        return run(options, context);
    } catch (const std::exception& failure) {
        report(failure.what());
        return EXIT_FAILED;
    }
}

constexpr IcalCommands COMMANDS{
    VARNOLIK_VERSION,
    &reported<ical::ImportOptions, runImportCommand>,
    &reported<ExportOptions, runExportCommand>,
    &reported<sync::SyncOptions, runSyncCommand>,
    &reported<std::vector<std::string>, runResolveCommand>,
};

}  // namespace

}  // namespace varnolik::cli

extern "C" __attribute__((visibility("default"))) const varnolik::cli::IcalCommands*
varnolik_ical_commands() {
    return &varnolik::cli::COMMANDS;
}
