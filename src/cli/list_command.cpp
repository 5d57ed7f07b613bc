// varnolik-cli list: the agenda of a few days. Each day with an appointment gets the date line
// the calendar's header writes, then its appointments in the order they start, each after its
// start on the 24-hour clock (" 8:00", "19:30", "All day"); only the months the days fall in are
// read.
#include <charconv>
#include <memory>
#include <stdexcept>

#include "appointments/agenda.h"
#include "appointments/start_column.h"
#include "calendar/dates.h"
#include "cli/cli_dates.h"
#include "cli/command_support.h"
#include "cli/shell_line.h"
#include "text/record_text.h"

namespace varnolik::cli {

namespace {

// From the first day of the calendar to its last.
constexpr int MOST_DAYS = 3652059;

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

// The slots of one month as lines: a date line before each day's first, or JSON objects.
class ListWriter {
public:
    explicit ListWriter(bool json) : json_(json) { out_ = json ? "[" : ""; }
    void add(const SlotEntry& slot) {
        if (shownText(slot.text).empty()) return;
        ShownAppointment shown = shownAppointment(slot);
        const Date& date = slot.at.date;
        if (json_) {
            out_ += first_ ? "\n" : ",\n";
            out_ += "{\"date\":" + jsonString(isoDate(date)) + ",\"time\":" + jsonTime(shown.start) +
                    ",\"text\":" + jsonString(shownTextUtf8(shown.rest)) + "}";
        } else {
            if (first_ || date != lastDay_) {
                if (!first_) out_ += "\n";
                out_ += dateLine(date) + "\n";
                lastDay_ = date;
            }
            out_ += shellLine(shown) + "\n";
        }
        first_ = false;
    }
    // Written month by month, so that a long list does not gather in memory.
    void flush() {
        writeOut(out_);
        out_.clear();
    }
    void finish() {
        if (json_) out_ += first_ ? "]\n" : "\n]\n";
        flush();
        finishOutput();
    }

private:
    bool json_;
    bool first_ = true;
    Date lastDay_;
    std::string out_;
};

int runList(const ListOptions& options, const CliContext& context) {
    requireDataDirectory(context);
    noteIfNoCalendar(context.dir);
    Date from = options.from.empty() ? today() : *parseIsoDate(options.from);
    Date to = from;
    for (int n = 1; n < options.days && to != LAST_DATE; ++n) to = nextDay(to);
    ListWriter writer(options.json);
    Agenda read = readAgendaByMonth(context.dir, from, to, [&writer](const Agenda& month) {
        for (const UnreadableMonth& unread : month.unreadable)
            report(unread.fileName + " cannot be read; its appointments are left out");
        std::vector<SlotEntry> slots = month.slots;
        orderByStart(slots);
        for (const SlotEntry& slot : slots) writer.add(slot);
        writer.flush();
    });
    if (!read.listed)
        throw std::runtime_error("cannot read the directory " + context.dir.path.string() + ": " +
                                 read.reason);
    writer.finish();
    return read.unreadable.empty() ? EXIT_DONE : EXIT_PARTIAL;
}

}  // namespace

CliCommand addListCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* list =
        app.add_subcommand("list", "The agenda: each day's appointments, today and the next 6 days");
    list->add_option("--from", options->from, "The first day (default: today)")
        ->transform(dateValidator())
        ->type_name("DATE");
    list->add_option("--days", options->days, "How many days (default: 7)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                int days = 0;
                auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), days);
                bool ok = error == std::errc() && end == value.data() + value.size() && days >= 1 &&
                          days <= MOST_DAYS;
                return ok ? ""
                          : "takes a number of days from 1 to " + std::to_string(MOST_DAYS) + ", not " +
                                value;
            },
            "", "days"))
        ->type_name("N");
    list->add_flag("--json", options->json,
                   "One JSON array of {\"date\",\"time\",\"text\"}, times in 24-hour form (null, and "
                   "\"allDay\": true, for a whole day)");
    return CliCommand{list, [options, &context] { return runList(*options, context); }};
}

}  // namespace varnolik::cli
