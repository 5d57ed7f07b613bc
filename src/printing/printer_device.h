// The printer: "LPT1" in the data directory. A regular file there (created when missing) is a
// spool each printout is appended to; a device or a named pipe is written as it is; what
// cannot be opened at once (a FIFO with no reader, a directory, no permission) prints nothing.
#pragma once

#include <chrono>
#include <string_view>

#include "files/data_directory.h"

namespace varnolik {

inline constexpr const char* PRINTER_DEVICE = "LPT1";

// How long a printer may take no bytes at all before the printout is given up.
inline constexpr std::chrono::milliseconds PRINTER_STALL_LIMIT{30000};

// Sends the bytes to the printer; false when it could not be opened or did not take them all
// (a spool is then left as it was). Never blocks on a printer that is not there.
bool sendToPrinter(const DataDirectory& dir, std::string_view bytes);
bool sendToPrinter(const DataDirectory& dir, std::string_view bytes, std::chrono::milliseconds stallLimit);

}  // namespace varnolik
