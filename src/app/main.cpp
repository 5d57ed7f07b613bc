// The program: no arguments are read. It refuses to start where there is no terminal it can
// drive, and where another copy already runs in this directory, before any data file is read
// and before the terminal is touched; and it always gives the terminal back as it found it.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/program.h"
#include "console/screen_layer.h"
#include "console/terminal_display.h"
#include "files/directory_lock.h"

namespace {

// Every line of the report on standard error, each with the program's name before it.
void report(std::string_view text) {
    std::string lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        lines += "varnolik: ";
        lines += line;
        lines += '\n';
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    varnolik::reportOnStandardError(lines);
}

}  // namespace

int main() {
    using namespace varnolik;
    // A file size limit must not kill the program with its work unsaved, at a save or at the
    // printer: an over-long write fails with EFBIG instead, and is reported as a failed one.
    std::signal(SIGXFSZ, SIG_IGN);
    if (auto problem = terminalProblem()) {
        std::fprintf(stderr, "varnolik: %s\n", problem->c_str());
        return 1;
    }
    const DataDirectory dir{"."};
    // Held until main returns; the kernel drops it if the process dies first.
    InstanceLock lock = InstanceLock::take(dir);
    if (lock.outcome() != InstanceLock::Outcome::Held) {
        std::fprintf(stderr, "varnolik: %s\n", lock.refusal().c_str());
        return 1;
    }
    std::unique_ptr<TerminalDisplay> display;
    try {
        display = TerminalDisplay::open();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "varnolik: %s\n", failure.what());
        return 1;
    }

    static Desk desk;
    ScreenLayer screen(*display);
    // runCalendar saves what it can and reports any failure in the stop report itself.
    int status = runCalendar(desk, screen, dir, std::time(nullptr));
    display->restore();
    report(desk.stopReport);
    return status;
}
