// Shared pieces of the reading commands.
#include "cli/command_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "appointments/month_file.h"
#include "calendar/calendar_state.h"
#include "files/file_io.h"

namespace varnolik::cli {

void requireDataDirectory(const CliContext& context) {
    struct stat info {};
    const std::string path = context.dir.path.string();
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot use the directory " + path + ": " + errorText(errno));
    if (!S_ISDIR(info.st_mode)) throw std::runtime_error("cannot use " + path + ": not a directory");
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        throw std::runtime_error("cannot read the directory " + path + ": " + errorText(errno));
}

void report(const std::string& text) { std::fprintf(stderr, "varnolik-cli: %s\n", text.c_str()); }

void writeOut(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw std::runtime_error(std::string("cannot write the output: ") + errorText(errno));
}

void finishOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw std::runtime_error(std::string("cannot write the output: ") + errorText(errno));
}

const AppointmentBook& MonthReader::month(int year, int month) {
    if (year == year_ && month == month_) return book_;
    CalendarState state;
    state.year = static_cast<std::int16_t>(year);
    state.month = static_cast<std::int16_t>(month);
    loadMonth(monthOf(state), book_, dir_);
    year_ = year;
    month_ = month;
    if (book_.fileUnreadable) {
        report(book_.loadedFileName + " cannot be read; its appointments are left out");
        problems_ = true;
    }
    return book_;
}

std::string halfHourTime24(int halfHour) {
    int minutes = 8 * 60 + (halfHour - 1) * 30;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

}  // namespace varnolik::cli
