// The program: --help, -h and --version print their text and end before anything else is
// looked at; every other argument is ignored. It refuses to start where there is no terminal it
// can drive, and where another copy already runs in this directory, before any data file is read
// and before the terminal is touched; and it always gives the terminal back as it found it.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/program.h"
#include "console/screen_layer.h"
#include "console/terminal_display.h"
#include "files/directory_lock.h"
#include "files/file_io.h"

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

// The terminal was closed (the run ended on SIGHUP, or there is no terminal left to open): the
// report also goes to the system log, so that the user can learn where the unsaved work went.
void reportToSystemLog(std::string_view text, int status) {
    if (text.empty()) return;
    int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal >= 0) ::close(terminal);
    if (terminal >= 0 && status != 128 + SIGHUP) return;
    ::openlog("varnolik", LOG_PID, LOG_USER);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        if (!line.empty()) ::syslog(LOG_WARNING, "%s", line.c_str());
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    ::closelog();
}

constexpr std::string_view USAGE =
    "usage: varnolik [--help | --version]\n"
    "\n"
    "A desk calendar for a terminal of 80 x 25 or more. Every command is one key:\n"
    "  arrows  move the date              F1, F2  the previous, the next month\n"
    "  Space   move the hour bar          F3      today\n"
    "  Ins     type an appointment        F4      choose dates to print\n"
    "  Del     erase an appointment       F5      the note pad\n"
    "  F10     save and quit\n"
    "\n"
    "Its files are in the directory it is started in: a month file for each month\n"
    "(Sep88apt.dat, Jan2026apt.dat), notepad.dat, .varnolik.lock while it runs, and\n"
    "LPT1, where printouts go.\n"
    "\n"
    "The manual: man varnolik (in a checkout, man -l docs/varnolik.1).\n";

constexpr std::string_view VERSION_LINE = "varnolik " VARNOLIK_VERSION "\n";

// The text for --help, -h or --version among the arguments, or nothing for a normal start.
std::string_view optionText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return USAGE;
        if (argument == "--version") return VERSION_LINE;
    }
    return {};
}

// Writes the text to standard output: 0, or 1 with the reason when it could not all be written.
int printOnStandardOutput(std::string_view text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    written = std::fflush(stdout) == 0 && written;
    if (written) return 0;
    std::fprintf(stderr, "varnolik: cannot write to standard output: %s\n",
                 varnolik::errorText(errno).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace varnolik;
    if (std::string_view text = optionText(argc, argv); !text.empty()) {
        return printOnStandardOutput(text);
    }
    // A file size limit must not kill the program with its work unsaved, at a save or at the
    // printer: an over-long write fails with EFBIG instead, and is reported as a failed one.
    std::signal(SIGXFSZ, SIG_IGN);
    if (auto problem = terminalProblem()) {
        std::fprintf(stderr, "varnolik: %s\n", problem->c_str());
        return 1;
    }
    // The current directory, held by the process for the whole run, and named once, so that
    // nothing at the stop has to look its path up again.
    const DataDirectory dir{".", currentDirectoryPath()};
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
    reportToSystemLog(desk.stopReport, status);
    return status;
}
