// The printer: "LPT1" in the data directory. A regular file there (created when missing) is a
// spool each printout is appended to; a device or a named pipe is written as it is; what
// cannot be opened at once (a FIFO with no reader, a directory, no permission) prints nothing.
#pragma once

#include <string_view>

#include "files/data_directory.h"

namespace varnolik {

inline constexpr const char* PRINTER_DEVICE = "LPT1";

// Sends the bytes to the printer; false when it could not be opened. Never blocks on a
// printer that is not there.
bool sendToPrinter(const DataDirectory& dir, std::string_view bytes);

}  // namespace varnolik
