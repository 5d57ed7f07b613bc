// varnolik-cli export, the run: every slot in use with text as a VEVENT, on standard output, into a file
// (-o, put in place whole) or into a vdir. Months are read one at a time and each event is
// written as soon as it is made, so memory stays the same however many months there are.
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "appointments/agenda.h"
#include "appointments/day_panel.h"
#include "appointments/month_file.h"
#include "calendar/date.h"
#include "calendar/dates.h"
#include "cli/atomic_output.h"
#include "cli/command_support.h"
#include "cli/ical_runs.h"
#include "cli/output_target.h"
#include "ical/slot_event.h"
#include "sync/vdir_writer.h"
#include "text/record_text.h"

namespace varnolik::cli {

namespace {

struct Range {
    Date from = FIRST_DATE;
    Date to = LAST_DATE;
    bool holds(const Date& date) const { return from <= date && date <= to; }
    bool holdsMonth(const Month& m) const {
        Date first{m.year, m.month, 1};
        Date last{m.year, m.month, 31};
        return first <= to && from <= last;
    }
};

// Where the events go: one stream with the calendar around them all, or one file each.
std::string countsLine(int written, int unchanged, int removed) {
    return std::to_string(written) + " written, " + std::to_string(unchanged) + " unchanged, " +
           std::to_string(removed) + " removed";
}

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void event(const std::string& uid, const std::string& eventText, int year) = 0;
    virtual void finish() = 0;
};

class StreamSink : public EventSink {
public:
    StreamSink(const std::string& output, const std::string& head) {
        if (!output.empty() && !isStandardOutput(output)) file_ = std::make_unique<AtomicOutput>(output);
        write(head);
    }
    void event(const std::string&, const std::string& eventText, int) override { write(eventText); }
    void finish() override {
        write(ical::CALENDAR_TAIL);
        if (file_) {
            file_->commit();
        } else {
            finishOutput();
        }
    }

private:
    void write(const std::string& text) {
        if (file_) {
            file_->write(text);
        } else {
            writeOut(text);
        }
    }
    std::unique_ptr<AtomicOutput> file_;
};

class VdirSink : public EventSink {
public:
    VdirSink(const std::string& path, const std::string& directoryId, const ical::EventTimes& times,
             Range range)
        : writer_(path, directoryId), times_(times), range_(range) {}
    void event(const std::string& uid, const std::string& eventText, int year) override {
        // Each file's zone covers its own event's year, so no file changes because another
        // year was added to the export.
        if (year != headYear_) {
            head_ = ical::calendarHead(times_, {year});
            headYear_ = year;
        }
        std::string brokenLink = writer_.put(uid, head_ + eventText + ical::CALENDAR_TAIL);
        if (!brokenLink.empty()) report(brokenLink);
    }
    // A month whose file could not be read says nothing about its slots: its files stay.
    void monthUnread(const Month& month) { unread_.insert(month); }
    void finish() override {
        std::vector<std::string> failures = writer_.removeStale([this](const SlotRef& slot) {
            return range_.holds(slot.date) && unread_.count(monthOf(slot.date)) == 0;
        });
        for (const std::string& failure : failures) report(failure);
        report(countsLine(writer_.written(), writer_.unchanged(), writer_.removed()));
        if (!failures.empty()) problems = true;
    }
    bool problems = false;

private:
    sync::VdirWriter writer_;
    ical::EventTimes times_;
    Range range_;
    std::string head_;
    int headYear_ = 0;
    std::set<Month> unread_;
};

// "1988-02-30 8:00 \"Text\"": where a slot is, as the day panel labels its half-hour.
std::string slotLabel(const SlotEntry& slot, const std::string& text) {
    std::string label = TIME_LABELS[static_cast<std::size_t>(slot.at.halfHour)];
    while (!label.empty() && label.front() == ' ') label.erase(0, 1);
    return isoDate(slot.at.date) + " " + label + " \"" + text + "\"";
}

// The months to export, in date order: those with a file that the range reaches.
std::vector<Month> monthsToExport(const CliContext& context, const Range& range) {
    MonthFilesFound found = monthsWithFiles(context.dir);
    if (!found.ok)
        throw std::runtime_error("cannot read the directory " + context.dir.path.string() + ": " +
                                 found.reason);
    std::vector<Month> months;
    for (Month month : found.months)
        if (range.holdsMonth(month)) months.push_back(month);
    return months;
}

// Every slot in use of one month to the sink; false when something was left out (reported).
bool exportMonth(const Agenda& month, const Range& range, const std::string& directoryId,
                 const ical::EventTimes& times, icaltimetype stamp, EventSink& sink) {
    bool whole = true;
    for (const UnreadableMonth& unread : month.unreadable) {
        report(unread.fileName + " cannot be read; its appointments are left out");
        whole = false;
    }
    for (const SlotEntry& slot : month.slots) {
        const Date& date = slot.at.date;
        // A slot in use that holds only blanks is an appointment too, with an empty SUMMARY.
        std::span<const std::uint8_t> shown = shownText(slot.text);
        if (!range.holds(date)) continue;
        std::string uid = ical::slotUid(directoryId, slot.at);
        icalcomponent* event = ical::slotEvent(slot.at, shown, uid, times, stamp);
        std::string eventText = ical::componentText(event);
        icalcomponent_free(event);
        sink.event(uid, eventText, date.year);
    }
    for (const SlotEntry& slot : month.outsideMonth) {
        // Only a month file can hold a day the month does not have; say so, as the calendar
        // never shows it.
        std::string text = shownTextUtf8(slot.text);
        Date first{slot.at.date.year, slot.at.date.month, 1};
        if (text.empty() || !range.holds(first)) continue;
        report(slotLabel(slot, text) + ": " +
               std::string(MONTH_NAMES[static_cast<std::size_t>(first.month)].data()) + " " +
               std::to_string(first.year) + " has no day " + std::to_string(slot.at.date.day) +
               "; not exported");
        whole = false;
    }
    return whole;
}

}  // namespace

int runExportCommand(const ExportOptions& options, const CliContext& context) {
    Range range;
    if (!options.from.empty()) range.from = *parseIsoDate(options.from);
    if (!options.to.empty()) range.to = *parseIsoDate(options.to);
    if (range.to < range.from) {
        report("export: --to " + options.to + " is before --from " + options.from);
        return EXIT_USAGE;
    }
    requireDataDirectory(context);
    noteIfNoCalendar(context.dir);
    if (!options.output.empty() && !isStandardOutput(options.output)) {
        if (std::string own = ownFileOfDataDirectory(options.output, context.dir); !own.empty())
            throw std::runtime_error("export: -o " + options.output + " is " + own +
                                     " of the data directory; nothing written");
    }

    std::vector<Month> months = monthsToExport(context, range);
    std::set<int> years;
    for (const Month& month : months) years.insert(month.year);

    ical::EventTimes times = ical::localEventTimes(options.floating);
    // Made on first need: a directory with nothing to export gets no id of its own.
    std::optional<std::string> directoryId;
    if (months.empty()) {
        directoryId = ical::readDirectoryId(context.dir);
    } else if (std::optional<ical::PathId> borrowed = ical::pathDirectoryId(context.dir)) {
        directoryId = borrowed->id;
        report("export: " + context.dir.path.string() + " takes no new file (" + borrowed->reason +
               "), so its " + ical::DIRECTORY_ID_FILE +
               " cannot be made: these UIDs are made from the directory's path, and differ from those "
               "of an export once the id can be written");
    } else {
        directoryId = ical::directoryId(context.dir);
    }
    if (!options.vdir.empty() && !directoryId) {
        // Nothing exported yet and nothing to export: no file in the vdir can be this
        // directory's (a wrong -C must not get an id of its own either).
        sync::VdirWriter nothingOfOurs(options.vdir, "");
        report(countsLine(0, 0, 0));
        return EXIT_DONE;
    }

    std::unique_ptr<EventSink> sink;
    VdirSink* vdir = nullptr;
    if (!options.vdir.empty()) {
        auto writer = std::make_unique<VdirSink>(options.vdir, *directoryId, times, range);
        vdir = writer.get();
        sink = std::move(writer);
    } else {
        sink = std::make_unique<StreamSink>(options.output, ical::calendarHead(times, years));
    }

    icaltimetype stamp = ical::stampNow();
    bool problems = false;
    // A month at a time, each event written as soon as it is made.
    for (const Month& month : months) {
        Agenda read = readAgenda(context.dir, std::vector<Month>{month});
        if (!read.unreadable.empty() && vdir != nullptr) vdir->monthUnread(month);
        if (!exportMonth(read, range, *directoryId, times, stamp, *sink)) problems = true;
    }
    sink->finish();
    if (vdir != nullptr && vdir->problems) problems = true;
    return problems ? EXIT_PARTIAL : EXIT_DONE;
}

}  // namespace varnolik::cli
