// Inside the iCalendar module: the runs of its commands, which the module's table hands to the
// program (ical_module_entry.cpp).
#pragma once

#include "cli/ical_commands.h"

namespace varnolik::cli {

int runExportCommand(const ExportOptions& options, const CliContext& context);

}  // namespace varnolik::cli
