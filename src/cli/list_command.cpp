// varnolik-cli list: the agenda of a few days. Each day with an appointment gets the date line
// the calendar's header writes, then its slots labelled as the day panel labels them; only the
// months the days fall in are read.
#include <memory>

#include "appointments/day_panel.h"
#include "calendar/dates.h"
#include "cli/command_support.h"
#include "cli/json_text.h"
#include "text/record_text.h"

namespace varnolik::cli {

namespace {

struct ListOptions {
    std::string from;
    int days = 7;
    bool json = false;
};

// "Friday January 15,1988", from the same name tables and in the same form as the header.
std::string dateLine(const Date& date) {
    std::int16_t weekday =
        dayOfWeek(static_cast<std::int16_t>(date.day), static_cast<std::int16_t>(date.month),
                  static_cast<std::int16_t>(date.year));
    std::string line = WEEKDAY_NAMES[static_cast<std::size_t>(weekday)].data();
    line += MONTH_NAMES[static_cast<std::size_t>(date.month)].data();
    line += " " + std::to_string(date.day) + "," + std::to_string(date.year);
    return line;
}

int runList(const ListOptions& options, const CliContext& context) {
    requireDataDirectory(context);
    Date date = options.from.empty() ? today() : *parseIsoDate(options.from);
    MonthReader reader(context.dir);
    std::string out = options.json ? "[" : "";
    bool firstDay = true;
    bool firstEntry = true;
    for (int n = 0; n < options.days; ++n) {
        const AppointmentBook& book = reader.month(date.year, date.month);
        bool dayShown = false;
        for (int halfHour = 1; halfHour <= SLOTS_PER_DAY; ++halfHour) {
            const AppointmentSlot& slot = book.slots[slotNumber(static_cast<std::int16_t>(date.day),
                                                                static_cast<std::int16_t>(halfHour))];
            if (!slot.inUse()) continue;
            std::string text = shownTextUtf8(slot);
            if (text.empty()) continue;
            if (options.json) {
                out += firstEntry ? "\n" : ",\n";
                out += "{\"date\":" + jsonString(isoDate(date)) +
                       ",\"time\":" + jsonString(halfHourTime24(halfHour)) + ",\"text\":" + jsonString(text) +
                       "}";
                firstEntry = false;
                continue;
            }
            if (!dayShown) {
                if (!firstDay) out += "\n";
                out += dateLine(date) + "\n";
                dayShown = true;
                firstDay = false;
            }
            out += std::string(TIME_LABELS[static_cast<std::size_t>(halfHour)]) + " " + text + "\n";
        }
        // Written day by day, so that a long list does not gather in memory.
        writeOut(out);
        out.clear();
        if (date == LAST_DATE) break;
        date = nextDate(date);
    }
    if (options.json) out += firstEntry ? "]\n" : "\n]\n";
    writeOut(out);
    finishOutput();
    return reader.problems() ? EXIT_PARTIAL : EXIT_DONE;
}

}  // namespace

CliCommand addListCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* list =
        app.add_subcommand("list", "The agenda: each day's appointments, today and the next 6 days");
    list->add_option("--from", options->from, "The first day (default: today)")
        ->check(dateValidator())
        ->type_name("YYYY-MM-DD");
    list->add_option("--days", options->days, "How many days (default: 7)")
        ->check(CLI::Range(1, 3652059))
        ->type_name("N");
    list->add_flag("--json", options->json,
                   "One JSON array of {\"date\",\"time\",\"text\"}, times in 24-hour form");
    return CliCommand{list, [options, &context] { return runList(*options, context); }};
}

}  // namespace varnolik::cli
