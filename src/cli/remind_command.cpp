// varnolik-cli remind: the appointments due within DURATION, each reminded once, by a line on
// standard output or by running --exec's command with the heading and the text as two more
// arguments; --watch stays running and reminds as they fall due.
#include <cstdio>
#include <ctime>

#include "cli/cli_command.h"
#include "cli/command_support.h"
#include "remind/duration.h"
#include "remind/remind_round.h"
#include "remind/watch_loop.h"

namespace varnolik::cli {

namespace {

struct RemindOptions {
    std::string within = "15m";
    bool watch = false;
    bool dryRun = false;
    bool exec = false;
};

}  // namespace

CliCommand addRemindCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<RemindOptions>();
    CLI::App* remind = app.add_subcommand(
        "remind", "Remind of each appointment starting within DURATION once (by a line, or by running CMD)");
    remind
        ->add_option(
            "--within", options->within,
            "How far ahead to look: 90s, 15m, 2h, 3d, 1w or several in a row (default 15m, at most 366d)")
        ->type_name("DURATION")
        ->check([](const std::string& text) {
            return remind::parseDuration(text)
                       ? std::string{}
                       : "DURATION is a number and s, m, h, d or w (15m, 2h, 1h30m), at most 366d: " + text;
        });
    remind->add_flag("--watch", options->watch, "Stay running and remind as appointments fall due");
    remind->add_flag("--dry-run", options->dryRun,
                     "Say what would be reminded; remember nothing, run nothing");
    remind->add_flag(
        "--exec", options->exec,
        "CMD [ARG...] (the rest of the line): run CMD ARG... HEADING TEXT for each reminder, no shell");
    // Everything from CMD on belongs to the command, options included: none of it goes back up
    // to the program's own options (-C stands before "remind" here).
    remind->prefix_command();
    remind->fallthrough(false);
    remind->footer(
        "Reminders given are kept in .varnolik.remind in the data directory. Exit statuses: 0 done; 1 a\n"
        "command failed or a file could not be read or written (the reminder is given again next time);\n"
        "2 a usage error. With --watch, SIGTERM and SIGINT end it with status 0.");

    return CliCommand{remind, [remind, options, &context]() -> int {
                          std::vector<std::string> rest = remind->remaining();
                          if (options->exec && rest.empty()) {
                              reportUsage("remind", "--exec needs a command");
                              return EXIT_USAGE;
                          }
                          if (!options->exec && !rest.empty()) {
                              reportUsage("remind", "unexpected argument: " + rest.front());
                              return EXIT_USAGE;
                          }
                          noteIfNoCalendar(context.dir);
                          remind::RemindSettings settings;
                          settings.within = *remind::parseDuration(options->within);
                          settings.dryRun = options->dryRun;
                          settings.exec = rest;
                          if (options->watch)
                              return remind::watchReminders(context.dir, settings, stdout, stderr);
                          ::tzset();
                          remind::RoundOutcome round =
                              remind::remindOnce(context.dir, settings, std::time(nullptr), stdout, stderr);
                          return round.status == 0 ? EXIT_DONE : EXIT_FAILED;
                      }};
}

}  // namespace varnolik::cli
