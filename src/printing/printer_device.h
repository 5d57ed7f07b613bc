// The printer: "LPT1" in the data directory. A regular file there (created when missing) is a
// spool each printout is appended to; a device or a named pipe is written as it is; what
// cannot be opened at once (a FIFO with no reader, a directory, no permission) prints nothing.
// Every way a printout fails comes back as one line saying why, for the screen to show.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/display.h"
#include "console/screen_layer.h"
#include "files/data_directory.h"

namespace varnolik {

inline constexpr const char* PRINTER_DEVICE = "LPT1";

// How long a printer may take no bytes at all before the printout is given up.
inline constexpr std::chrono::milliseconds PRINTER_STALL_LIMIT{30000};

// How the write loop waits for a printer that cannot take more yet: until fd is writable or
// timeoutMs have passed. The calendar's wait goes on reading the keyboard meanwhile.
using PrinterWait = std::function<OutputWait(int fd, int timeoutMs)>;

// A wait on the printer alone.
OutputWait waitForPrinterOnly(int fd, int timeoutMs);

struct PrinterOutcome {
    // Bytes that reached the printer and stay there: 0 when it could not be opened, and 0 for a
    // spool, which is put back as it was when the printout cannot be written whole.
    std::size_t kept = 0;
    // Why not, starting with the printer's name ("LPT1: No such device or address"); empty
    // when everything was printed.
    std::string problem;

    bool printed() const { return problem.empty(); }
};

// Sends the bytes to the printer. Never blocks on a printer that is not there; a printer that
// takes nothing for `stallLimit` is given up.
PrinterOutcome sendToPrinter(const DataDirectory& dir, std::string_view bytes,
                             const PrinterWait& wait = waitForPrinterOnly,
                             std::chrono::milliseconds stallLimit = PRINTER_STALL_LIMIT);
// The calendar's way: the keyboard is still read while the printer is waited for.
PrinterOutcome sendToPrinter(const DataDirectory& dir, std::string_view bytes, ScreenLayer& screen);

}  // namespace varnolik
