// varnolik-cli search: every slot and note pad line whose text holds all the TERMs, blind to
// case for every letter code page 437 has in both cases, in date order (a day's in the order they
// start) and then the note pad.
// It ends as grep does: 0 something found, 1 nothing, 2 a usage error or a file that could not
// be read (named on standard error; the rest is still searched).
#include <memory>
#include <span>
#include <stdexcept>

#include "appointments/agenda.h"
#include "cli/cli_command.h"
#include "cli/cli_dates.h"
#include "cli/command_support.h"
#include "cli/shell_line.h"
#include "notepad/note_pad.h"
#include "text/cp437.h"
#include "text/fold.h"
#include "text/record_text.h"

namespace varnolik::cli {

namespace {

// What the command line fills in, bound by reference in addSearchCommand and read by runSearch
// only once parsing is over.
struct SearchOptions {
    // Dates as typed; an empty one means that end is open.
    std::string from, to;
    bool json = false;
    std::vector<std::string> terms;
};

// Every term, folded; `unmatchable` when one holds a character the code page lacks, which is
// then in no text of the files.
struct Terms {
    std::vector<FoldedTerm> folded;
    bool unmatchable = false;
    bool allIn(std::span<const std::uint8_t> text) const {
        if (unmatchable) return false;
        for (const FoldedTerm& term : folded)
            if (!holdsTerm(text, term)) return false;
        return true;
    }
};

// Whether the slot holds every term, and its line when it does.
bool searchSlot(const SlotEntry& slot, const Terms& terms, bool json) {
    // What is shown is a part of the whole field: a field without a match has none.
    if (!terms.allIn(slot.text)) return false;
    std::span<const std::uint8_t> shown = shownText(slot.text);
    if (shown.empty() || !terms.allIn(shown)) return false;
    ShownAppointment appointment = shownAppointment(slot);
    std::string day = isoDate(slot.at.date);
    if (json) {
        writeOut("{\"date\":" + jsonString(day) + ",\"time\":" + jsonTime(appointment.start) +
                 ",\"text\":" + jsonString(shownTextUtf8(appointment.rest)) + "}\n");
    } else {
        writeOut(day + " " + shellLine(appointment) + "\n");
    }
    return true;
}

// The note pad's lines that hold every term; false when the pad could not be read.
bool searchNotePad(const DataDirectory& dir, const Terms& terms, bool json, bool& found) {
    auto pad = std::make_unique<NotePad>();
    loadNotePad(*pad, dir);
    if (pad->fileUnreadable) report("cannot read " + pad->loadedFileName + ": " + pad->readReason);
    for (int line = 1; line <= NOTE_LINES; ++line) {
        const NoteLine& note = pad->lines[static_cast<std::size_t>(line)];
        if (!note.inUse()) continue;
        std::span<const std::uint8_t> shown = shownText(note);
        if (shown.empty() || !terms.allIn(shown)) continue;
        found = true;
        std::string page = std::to_string((line - 1) / NOTE_ROWS_PER_PAGE + 1);
        std::string row = std::to_string((line - 1) % NOTE_ROWS_PER_PAGE + 1);
        std::string text = cp437TextToUtf8(shown);
        if (json) {
            writeOut("{\"page\":" + page + ",\"row\":" + row + ",\"text\":" + jsonString(text) + "}\n");
        } else {
            writeOut("note " + page + "." + row + " " + text + "\n");
        }
    }
    return !pad->fileUnreadable;
}

// grep's statuses, in the program's numbers: 0 found, 1 nothing found, 2 any trouble.
int runSearch(const SearchOptions& options, const DataDirectory& dir) {
    Terms terms;
    for (const std::string& text : options.terms) {
        Cp437Text term = utf8ToCp437(text);
        if (term.invalidUtf8) {
            reportUsage("search", "TERM is not UTF-8 text: " + text);
            return EXIT_USAGE;
        }
        terms.unmatchable = terms.unmatchable || !term.unmapped.empty();
        terms.folded.push_back(
            foldTerm(std::span(reinterpret_cast<const std::uint8_t*>(term.bytes.data()), term.bytes.size())));
    }
    // Unset ends are the calendar's own first and last days.
    Date from = options.from.empty() ? FIRST_DATE : parseIsoDate(options.from).value_or(Date{});
    Date to = options.to.empty() ? LAST_DATE : parseIsoDate(options.to).value_or(Date{});
    if (from > to) {
        reportUsage("search", "--from " + options.from + " is after --to " + options.to);
        return EXIT_USAGE;
    }
    noteIfNoCalendar(dir);
    bool found = false;
    try {
        Agenda read = readAgendaByMonth(dir, from, to, [&](const Agenda& month) {
            for (const UnreadableMonth& unread : month.unreadable)
                report("cannot read " + unread.fileName + ": " + unread.reason);
            std::vector<SlotEntry> slots = month.slots;
            orderByStart(slots);
            for (const SlotEntry& slot : slots) found = searchSlot(slot, terms, options.json) || found;
        });
        if (!read.listed) {
            report("cannot read the directory " + dir.path.string() + ": " + read.reason);
            return EXIT_USAGE;
        }
        bool padRead = searchNotePad(dir, terms, options.json, found);
        finishOutput();
        if (!read.unreadable.empty() || !padRead) return EXIT_USAGE;
    } catch (const std::runtime_error& failure) {
        report(failure.what());
        return EXIT_USAGE;
    }
    return found ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

CliCommand addSearchCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* search =
        app.add_subcommand("search", "The appointments and note pad lines that hold every TERM");
    search->add_option("--from", options->from, "The first date searched (included)")
        ->type_name("DATE")
        ->transform(dateValidator());
    search->add_option("--to", options->to, "The last date searched (included)")
        ->type_name("DATE")
        ->transform(dateValidator());
    search->add_flag("--json", options->json, "One JSON object a line, as list writes them");
    search->add_option("TERM", options->terms, "Text every result holds, blind to case")->required();
    search->footer(
        "Exit statuses, as grep's: 0 something found; 1 nothing found; 2 a usage error or a file\n"
        "that could not be read (even when something was found).");
    return CliCommand{search, [options, &context]() { return runSearch(*options, context.dir); }};
}

}  // namespace varnolik::cli
