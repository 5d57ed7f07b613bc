// varnolik-cli search: every slot and note pad line whose text holds all the TERMs, blind to
// case for every letter code page 437 has in both cases, in date order and then the note pad.
// It ends as grep does: 0 something found, 1 nothing, 2 a usage error or a file that could not
// be read (named on standard error; the rest is still searched).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "appointments/month_file.h"
#include "calendar/dates.h"
#include "cli/cli_command.h"
#include "cli/cli_dates.h"
#include "files/file_io.h"
#include "notepad/note_pad.h"
#include "remind/appointment_times.h"
#include "text/cp437.h"
#include "text/fold.h"
#include "text/record_text.h"

namespace varnolik::cli {

namespace {

struct SearchOptions {
    std::string from, to;
    bool json = false;
    std::vector<std::string> terms;
};

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;  // no control characters: every byte came through its glyph
    }
    return out + "\"";
}

// Why a file the loader found could not be read, in the system's words.
std::string unreadableReason(const DataDirectory& dir, const std::string& name) {
    int fd = ::open((dir.path / name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errorText(errno);
    struct stat info {};
    bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    return directory ? errorText(EISDIR) : "not a regular file";
}

int runSearch(const SearchOptions& options, const DataDirectory& dir) {
    std::vector<FoldedTerm> terms;
    bool unmatchable = false;
    for (const std::string& text : options.terms) {
        Cp437Text term = utf8ToCp437(text);
        if (term.invalidUtf8) {
            std::fprintf(stderr, "varnolik-cli search: TERM is not UTF-8 text: %s\n", text.c_str());
            return EXIT_USAGE;
        }
        // A character the code page lacks is in no text of the files.
        unmatchable = unmatchable || !term.unmapped.empty();
        terms.push_back(
            foldTerm(std::span(reinterpret_cast<const std::uint8_t*>(term.bytes.data()), term.bytes.size())));
    }
    // Unset ends are the calendar's own first and last days.
    Date from = options.from.empty() ? FIRST_DATE : parseIsoDate(options.from).value_or(Date{});
    Date to = options.to.empty() ? LAST_DATE : parseIsoDate(options.to).value_or(Date{});
    if (from > to) {
        std::fprintf(stderr, "varnolik-cli search: --from %s is after --to %s\n", options.from.c_str(),
                     options.to.c_str());
        return EXIT_USAGE;
    }
    auto holdsAll = [&](std::span<const std::uint8_t> text) {
        if (unmatchable) return false;
        for (const FoldedTerm& term : terms)
            if (!holdsTerm(text, term)) return false;
        return true;
    };

    bool found = false, failed = false;
    MonthFilesFound files = monthsWithFiles(dir);
    if (!files.ok) {
        std::fprintf(stderr, "varnolik-cli: cannot read the directory %s: %s\n", dir.path.c_str(),
                     files.reason.c_str());
        return EXIT_USAGE;
    }
    std::vector<Month> months;
    for (Month month : files.months) {
        if (Month{from.year, from.month} > month || Month{to.year, to.month} < month) continue;
        months.push_back(month);
    }
    // Each month through the calendar's own loader, one book reused; only a match is turned
    // into text.
    static AppointmentBook book;
    for (Month month : months) {
        CalendarState state;
        state.day = 1;
        state.month = static_cast<std::int16_t>(month.month);
        state.year = static_cast<std::int16_t>(month.year);
        loadMonth(monthOf(state), book, dir);
        if (book.fileUnreadable) {
            std::fprintf(stderr, "varnolik-cli: cannot read %s: %s\n", book.loadedFileName.c_str(),
                         unreadableReason(dir, book.loadedFileName).c_str());
            failed = true;
            continue;
        }
        const int days = daysInMonth(state.month, state.year);
        for (int day = 1; day <= days; ++day) {
            if (!book.dayHasAppointments[day]) continue;
            const Date date{month.year, month.month, day};
            if (date < from || date > to) continue;
            for (int halfHour = 1; halfHour <= SLOTS_PER_DAY; ++halfHour) {
                const AppointmentSlot& slot = book.slots[slotNumber(static_cast<std::int16_t>(day),
                                                                    static_cast<std::int16_t>(halfHour))];
                if (!slot.inUse()) continue;
                // What is shown is a part of the whole field: a field without a match has none.
                std::span<const std::uint8_t> field = std::span(slot.bytes).subspan(1, SLOT_TEXT_WIDTH);
                if (!holdsAll(field)) continue;
                std::span<const std::uint8_t> shown = shownText(field);
                if (shown.empty() || !holdsAll(shown)) continue;
                found = true;
                ClockTime start = halfHourStart(halfHour);
                std::string text = cp437TextToUtf8(shown);
                std::string isoDay = isoDate(date);
                if (options.json) {
                    std::printf("{\"date\":\"%s\",\"time\":\"%02d:%02d\",\"text\":%s}\n", isoDay.c_str(),
                                start.hour, start.minute, jsonString(text).c_str());
                } else {
                    std::printf("%s %2d:%02d %s\n", isoDay.c_str(), start.hour, start.minute, text.c_str());
                }
            }
        }
    }

    NotePad pad;
    loadNotePad(pad, dir);
    if (pad.fileUnreadable) {
        std::fprintf(stderr, "varnolik-cli: cannot read %s: %s\n", pad.loadedFileName.c_str(),
                     unreadableReason(dir, pad.loadedFileName).c_str());
        failed = true;
    }
    for (int line = 1; line <= NOTE_LINES; ++line) {
        const NoteLine& note = pad.lines[line];
        if (!note.inUse()) continue;
        std::span<const std::uint8_t> shown = shownText(std::span(note.bytes).subspan(1, NOTE_TEXT_WIDTH));
        if (shown.empty() || !holdsAll(shown)) continue;
        found = true;
        int page = (line - 1) / NOTE_ROWS_PER_PAGE + 1, row = (line - 1) % NOTE_ROWS_PER_PAGE + 1;
        std::string text = cp437TextToUtf8(shown);
        if (options.json) {
            std::printf("{\"page\":%d,\"row\":%d,\"text\":%s}\n", page, row, jsonString(text).c_str());
        } else {
            std::printf("note %d.%d %s\n", page, row, text.c_str());
        }
    }
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "varnolik-cli: cannot write the results: %s\n", errorText(errno).c_str());
        return EXIT_USAGE;
    }
    if (failed) return EXIT_USAGE;
    return found ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

CliCommand addSearchCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* search =
        app.add_subcommand("search", "The appointments and note pad lines that hold every TERM");
    search->add_option("--from", options->from, "The first date searched (included)")
        ->type_name("YYYY-MM-DD")
        ->check(dateValidator());
    search->add_option("--to", options->to, "The last date searched (included)")
        ->type_name("YYYY-MM-DD")
        ->check(dateValidator());
    search->add_flag("--json", options->json, "One JSON object a line, as list writes them");
    search->add_option("TERM", options->terms, "Text every result holds, blind to case")->required();
    search->footer(
        "Exit statuses, as grep's: 0 something found; 1 nothing found; 2 a usage error or a file\n"
        "that could not be read (even when something was found).");
    return CliCommand{search, [options, &context]() { return runSearch(*options, context.dir); }};
}

}  // namespace varnolik::cli
