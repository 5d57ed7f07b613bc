// varnolik-cli: the calendar's data directory from the shell. Each command lives in a file of
// its own and is listed here; the command line is parsed whole before any file is touched, and
// a command line that cannot be understood ends with status 2.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command.h"
#include "cli/command_support.h"

#ifndef VARNOLIK_VERSION
#define VARNOLIK_VERSION "unknown"
#endif

namespace {

using namespace varnolik::cli;

// Edits between two words (letters put in, taken out or changed), for the nearest command.
std::size_t distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The words of the command line that are not options or -C's directory.
std::vector<std::string> wordsOf(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-C") {
            ++i;
        } else if (arg == "--") {
            break;
        } else if (!arg.starts_with('-')) {
            words.emplace_back(arg);
        }
    }
    return words;
}

// A usage error: what is wrong, and where the help is.
int usageError(const std::string& what, const std::string& command) {
    std::fprintf(stderr, "varnolik-cli: %s\nvarnolik-cli: see varnolik-cli%s --help\n", what.c_str(),
                 command.empty() ? "" : (" " + command).c_str());
    return EXIT_USAGE;
}

// The commands, in the order the help lists them, each with what declares its options.
struct CommandEntry {
    std::string_view name;
    CliCommand (*add)(CLI::App& app, CliContext& context);
};

constexpr CommandEntry COMMANDS[] = {
    {"list", addListCommand},     {"notes", addNotesCommand},     {"export", addExportCommand},
    {"import", addImportCommand}, {"remind", addRemindCommand},   {"search", addSearchCommand},
    {"sync", addSyncCommand},     {"resolve", addResolveCommand},
};

bool isCommand(std::string_view word) {
    return std::any_of(std::begin(COMMANDS), std::end(COMMANDS),
                       [&](const CommandEntry& command) { return command.name == word; });
}

// Declaring every command's options costs more than a short command's whole run, so a command
// line that names a command gets that one alone; "help", --help, --version and a line without a
// known command get them all.
std::vector<CliCommand> addCommands(CLI::App& app, CliContext& context,
                                    const std::vector<std::string>& words) {
    std::vector<CliCommand> commands;
    for (const CommandEntry& command : COMMANDS)
        if (words.empty() || !isCommand(words[0]) || command.name == words[0])
            commands.push_back(command.add(app, context));
    return commands;
}

// "lst" and "help [COMMAND]", before the parser sees them: nothing when the parser should go on.
std::optional<int> commandWord(CLI::App& app, const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    auto known = [&](const std::string& word) { return isCommand(word); };
    auto unknown = [&](const std::string& word) {
        std::string nearest = "help";
        for (const CommandEntry& command : COMMANDS)
            if (distance(word, command.name) < distance(word, nearest)) nearest = command.name;
        return usageError("no command \"" + word + "\"; the nearest is \"" + nearest + "\"", "");
    };
    if (words[0] == "help") {
        if (words.size() < 2) {
            std::fputs(app.help().c_str(), stdout);
            return EXIT_DONE;
        }
        if (!known(words[1])) return unknown(words[1]);
        std::fputs(app.get_subcommand(words[1])->help(app.get_name()).c_str(), stdout);
        return EXIT_DONE;
    }
    // An option's value ("--from 1988-01-15") is a word too, but only after a command.
    if (!known(words[0])) return unknown(words[0]);
    return std::nullopt;
}

// The library's words for a wrong command line, in this program's.
std::string wrongLine(const CLI::ParseError& wrong) {
    std::string what = wrong.what();
    if (what == "A subcommand is required") return "a command is required";
    // "--days: takes ..." from a check of ours reads "--days takes ...".
    if (std::size_t colon = what.find(": takes "); colon != std::string::npos && what.starts_with("-"))
        what.erase(colon, 1);
    if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z') what[0] = static_cast<char>(what[0] - 'A' + 'a');
    return what;
}

}  // namespace

int main(int argc, char** argv) {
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

    std::vector<std::string> words = wordsOf(argc, argv);
    std::vector<CliCommand> commands = addCommands(app, context, words);
    if (std::optional<int> done = commandWord(app, words)) return *done;
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& wrong) {
        std::string command;
        for (const CliCommand& c : commands)
            if (c.subcommand->parsed()) command = c.subcommand->get_name();
        return usageError(wrongLine(wrong), command);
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
