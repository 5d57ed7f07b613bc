// varnolik-cli resolve: vdirsyncer's conflict command. It reads no data directory: the two files
// it is given are the whole of its work. The options are read here; the run is the iCalendar
// room's, through the iCalendar module, and says what it did on standard error.
#include <memory>
#include <string>
#include <vector>

#include "cli/ical_commands.h"

namespace varnolik::cli {

CliCommand addResolveCommand(CLI::App& app, CliContext& context) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* sub = app.add_subcommand(
        "resolve", "Settle an event vdirsyncer found changed on both sides, keeping both texts");
    sub->add_option("FILE", *files, "The vdir's version, then the server's (as vdirsyncer passes them)")
        ->required()
        ->expected(2);
    sub->footer(
        "For vdirsyncer's conflict_resolution = [\"command\", \"varnolik-cli\", \"resolve\"], with the\n"
        "vdir as the pair's a. Both files get one event: the server's, with the vdir's SUMMARY and\n"
        "times; the server's SUMMARY and times are kept in it (X-VARNOLIK-OTHER), and the next sync\n"
        "puts them into the calendar as a Conflict: copy. Reads no data directory.\n"
        "Exit statuses: 0 done (or the two files were the same); 1 a file unreadable, not one event,\n"
        "or not written, both left as they are; 2 a usage error.");
    return CliCommand{sub, [files, &context] { return icalCommands().runResolve(*files, context); }};
}

}  // namespace varnolik::cli
