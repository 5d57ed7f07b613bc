// What the commands share around their rooms: the data directory checked before any work, the
// one report sink (lines on standard error) and the one standard output writer, which fails
// loudly when the output cannot be written (a full disk, a closed pipe).
#pragma once

#include <string_view>

#include "cli/cli_command.h"

namespace varnolik::cli {

// Throws when the data directory is not a directory that can be read.
void requireDataDirectory(const CliContext& context);
// A note on standard error when the data directory holds no calendar (no month file, no note pad,
// none of the companion's own files): most likely the command was run in the wrong directory.
void noteIfNoCalendar(const DataDirectory& dir);

// One line on standard error: "varnolik-cli: TEXT".
void report(std::string_view text);
// A usage error in a command's own arguments, on standard error: "varnolik-cli: COMMAND: TEXT"
// and where its help is.
void reportUsage(std::string_view command, std::string_view text);

// Writes to standard output; throws when it cannot. finishOutput flushes and throws the same.
void writeOut(std::string_view text);
void finishOutput();

}  // namespace varnolik::cli
