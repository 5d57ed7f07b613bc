// A name is a month's when monthFileName, the calendar's own naming, gives it back for the
// month and year read from it; that alone decides, so the two can never disagree.
#include "ical/month_files.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "appointments/month_file.h"
#include "calendar/dates.h"
#include "files/file_io.h"

namespace varnolik::ical {

std::optional<YearMonth> monthOfFileName(std::string_view name) {
    static constexpr const char* PREFIXES[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    // Three letters of month and the seven of "apt.dat" leave size - 10 for the year:
    // "Jan88apt.dat" has 12 characters and gives 2, "Jan2026apt.dat" has 14 and gives 4. A shorter
    // name gives 0 and is refused before substr could start past its end and throw.
    std::size_t digits = name.size() >= 10 ? name.size() - 10 : 0;
    if ((digits != 2 && digits != 4) || !sameNameNoCase(name.substr(3 + digits), "apt.dat"))
        return std::nullopt;
    int month = 0;
    for (int m = 1; m <= 12 && month == 0; ++m)
        if (sameNameNoCase(name.substr(0, 3), PREFIXES[m - 1])) month = m;
    if (month == 0) return std::nullopt;
    int year = 0;
    for (std::size_t i = 3; i < 3 + digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        year = year * 10 + (name[i] - '0');
    }
    // Two digits stand for the 1900s alone, so "88" is 1988 and "26" is 1926.
    if (digits == 2) year += 1900;
    if (year < FIRST_YEAR || year > LAST_YEAR) return std::nullopt;
    CalendarState state;
    state.month = static_cast<std::int16_t>(month);
    state.year = static_cast<std::int16_t>(year);
    // "Jan1988apt.dat" gets this far as January 1988, but monthFileName gives "Jan88apt.dat" for
    // that month, so the longer spelling is turned away here.
    if (!sameNameNoCase(monthFileName(monthOf(state)), name)) return std::nullopt;
    return YearMonth{year, month};
}

std::vector<YearMonth> monthsWithFiles(const DataDirectory& dir) {
    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr)
        throw std::runtime_error("cannot read the directory " + dir.path.string() + ": " + errorText(errno));
    std::vector<YearMonth> months;
    while (dirent* entry = ::readdir(stream)) {
        if (std::optional<YearMonth> month = monthOfFileName(entry->d_name)) months.push_back(*month);
    }
    ::closedir(stream);
    // Letter case is ignored in names, so "jan88apt.dat" and "JAN88APT.DAT" can lie side by side
    // and give the same month twice. unique drops only neighbours, hence the sort first; the
    // defaulted comparison takes year before month.
    std::sort(months.begin(), months.end());
    months.erase(std::unique(months.begin(), months.end()), months.end());
    return months;
}

}  // namespace varnolik::ical
