// The import run: the inputs read, the run's lock taken, the months written one by one and the
// UID store after them. The calendar may be open meanwhile: each month is read, placed into and
// written under that file's write lock, so no save of the calendar falls between. A failed
// write stops the run there and says which months were written.
#include "ical/import_run.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>

#include "appointments/appointment_book.h"
#include "appointments/month_file.h"
#include "calendar/calendar_state.h"
#include "calendar/dates.h"
#include "files/directory_lock.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/safe_writer.h"
#include "files/spooled_input.h"
#include "files/state_directory.h"
#include "files/write_lock.h"
#include "ical/ical_parse.h"
#include "ical/import_month.h"
#include "ical/import_plan.h"
#include "ical/import_uids.h"
#include "ical/uid_ledger.h"

namespace varnolik::ical {

namespace {

constexpr std::string_view IMPORT_PROGRAM = "varnolik-cli import";

struct InputFile {
    std::string name;
    ParsedFile parsed;
};

// The parser's passes over an input.
class InputSource : public ByteSource {
public:
    explicit InputSource(SpooledInput& input) : input_(input) {}
    std::size_t read(char* into, std::size_t size) override { return input_.read(into, size); }
    bool rewind() override { return input_.rewind(); }

private:
    SpooledInput& input_;
};

// The input named on the command line, ready to be read twice; a named one may be a pipe (a
// shell's <(...)), which is kept in a temporary file as standard input is.
SpooledInput openInput(const std::string& name, std::istream& input, std::uint64_t largest) {
    return name == "-" ? SpooledInput::spool(input, largest) : SpooledInput::open(name, largest);
}

std::string refusal(const SpooledInput& input, std::uint64_t largest) {
    if (!input.tooLarge()) return input.reason();
    std::string limit = largest % (1u << 20) == 0 ? std::to_string(largest >> 20) + " MiB"
                                                  : std::to_string(largest) + " bytes";
    return "larger than " + limit + ", the most import reads of a file";
}

// Without --from and --to a series comes in from a year before today to two years after; the
// days given are the window of every event, a series' as a single one's, and an end not given
// is open (a series still stops at its 5000th occurrence).
ImportWindow windowFor(const ImportOptions& options, const Date& today) {
    ImportWindow window;
    if (!options.from && !options.to) {
        window.seriesFrom = addYears(today, -1);
        window.seriesTo = addYears(today, 2);
        window.seriesByDefault = true;
        return window;
    }
    if (options.from) window.singleFrom = *options.from;
    if (options.to) window.singleTo = *options.to;
    window.seriesFrom = window.singleFrom;
    window.seriesTo = window.singleTo;
    return window;
}

// The occurrences of every file, in the order read, and their versions.
struct ReadEvents : EventSink {
    explicit ReadEvents(std::size_t spoolBuffer) : spool(spoolBuffer) {}

    OccurrenceSpool spool;
    VersionTable versions;

    void occurrence(Occurrence o) override { spool.add(o); }
    void version(const std::string& uid, const EventVersion& version, bool master) override {
        versions.note(uid, version, master);
    }
};

// Every file is read before anything is written; false (said on `err`) when one cannot be.
bool readInputs(const ImportOptions& options, const ImportWindow& window, std::istream& input,
                std::ostream& err, std::vector<InputFile>& inputs, ReadEvents& events) {
    for (const std::string& name : options.files) {
        std::string shown = name == "-" ? std::string("standard input") : name;
        SpooledInput spooled = openInput(name, input, options.largestInput);
        InputSource source(spooled);
        InputFile file{shown, spooled.ok() ? readEvents(source, window, &events) : ParsedFile{}};
        if (!spooled.ok()) {
            err << "varnolik-cli: " << shown << ": " << refusal(spooled, options.largestInput)
                << "; nothing imported\n";
            return false;
        }
        if (!file.parsed.calendar) {
            err << "varnolik-cli: " << shown
                << ": no iCalendar data (BEGIN:VCALENDAR) in it; nothing imported\n";
            return false;
        }
        inputs.push_back(std::move(file));
    }
    return true;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? std::string("none") : text;
}

// Places and writes the months in date order; false once a write failed (the months after it
// are not written).
bool writeMonths(const ImportOptions& options, const DataDirectory& dir, ImportPlan& plan, UidLedger& ledger,
                 ImportReport& report) {
    MonthImport placer({options.dryRun, options.replace}, dir, plan.versions(), ledger, report);
    std::vector<std::string> written;
    std::vector<std::string> notWritten;
    bool failed = false;
    bool read = plan.forEachMonth([&](Month month, const MonthWork& work) {
        std::string name = monthFileName(month);
        if (failed) {
            notWritten.push_back(name);
            return true;
        }
        auto book = std::make_unique<AppointmentBook>();
        if (options.dryRun) {
            placer.place(month, work, *book);
            return true;
        }
        FileWriteLock lock = FileWriteLock::take(dir, name, IMPORT_PROGRAM, options.lockWait);
        if (!lock.held()) {
            report.err << "varnolik-cli: " << lock.refusal() << "\n";
            notWritten.push_back(name);
            failed = true;
            return true;
        }
        // A month with nothing to write still tells the store where its events already stand.
        const ImportCounts before = report.counts;
        if (!placer.place(month, work, *book)) {
            ledger.commitMonth();
            return true;
        }
        if (!book->loadedFileName.empty()) name = book->loadedFileName;
        SaveOutcome saved = saveMonth(month, *book, dir);
        if (!saved.ok) {
            // Its events were placed but never reached the file: none of them counts as imported.
            report.counts.imported = before.imported;
            report.counts.changed = before.changed;
            report.err << "varnolik-cli: " << saved.message << "\n";
            notWritten.push_back(name);
            failed = true;
            return true;
        }
        written.push_back(name);
        ledger.commitMonth();
        return true;
    });
    if (!read) {
        report.err << "varnolik-cli: " << plan.failure() << "\n";
        failed = true;
    }
    if (failed) {
        report.err << "varnolik-cli: months written: " << nameList(written)
                   << "; not written: " << nameList(notWritten) << "\n";
    }
    return !failed;
}

// The store is written as the ledger merges it, a line at a time, never held whole.
bool writeUidStore(const DataDirectory& dir, UidLedger& ledger, std::ostream& err) {
    StreamingWrite file(dir, UID_STORE_FILE, LARGEST_COMPANION_FILE, HardLinks::KeepOneFile);
    bool whole = file.status().ok && ledger.writeStore([&file](std::string_view text) {
        return file.write(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    });
    if (file.status().ok && !whole) {
        // The file stays as it was: what it was to hold could not be read back.
        err << "varnolik-cli: Cannot save " << UID_STORE_FILE << ": its records "
            << (ledger.failure().empty() ? std::string("cannot be read back") : ledger.failure())
            << " (later updates of these events may be imported beside them)\n";
        return false;
    }
    WriteResult result = file.status().ok ? file.commit() : file.status();
    if (result.ok) return true;
    err << "varnolik-cli: Cannot save " << UID_STORE_FILE << ": " << result.reason
        << " (later updates of these events may be imported beside them)\n";
    return false;
}

// The inputs' events are let go once the months are written, before the UID store is made.
int importInputs(const ImportOptions& options, const DataDirectory& dir, std::vector<InputFile>& inputs,
                 ReadEvents& events, std::vector<UidRecord> stored, ImportReport& report) {
    for (const InputFile& input : inputs) {
        for (const EventProblem& p : input.parsed.problems)
            report.notImported(p.start, p.summary, p.reason, p.uid);
        for (const EventProblem& note : input.parsed.notes) {
            report.err << whenOf(note.start) << " " << oneLine(note.summary) << ": " << note.reason << "\n";
            report.partial = true;
        }
        for (const std::string& damage : input.parsed.damage) {
            report.err << input.name << ": " << oneLine(damage) << "\n";
            report.partial = true;
        }
        if (input.parsed.endsInside) {
            report.err
                << input.name
                << ": the file ends before the calendar's END:VCALENDAR; only whole events were read\n";
            report.partial = true;
        }
    }
    inputs.clear();
    auto ledger = std::make_unique<UidLedger>(std::move(stored));
    bool failed = false;
    {
        ImportPlan plan(events.spool, events.versions, ledger->stored(), options.from, options.to);
        failed = !writeMonths(options, dir, plan, *ledger, report);
        report.counts.unchanged += plan.unchanged();
    }
    events.versions = VersionTable();
    if (!options.dryRun) {
        std::optional<bool> changed = ledger->storeChanged();
        const std::string failure = ledger->failure();
        if (!failure.empty()) {
            report.err << "varnolik-cli: Cannot save " << UID_STORE_FILE << ": its records " << failure
                       << " (later updates of these events may be imported beside them)\n";
            failed = true;
        } else if (changed.value_or(false) && !writeUidStore(dir, *ledger, report.err)) {
            failed = true;
        }
        ledger.reset();
    }

    const ImportCounts& counts = report.counts;
    report.err << (options.dryRun ? "dry run, nothing written: " : "") << "imported " << counts.imported
               << ", unchanged " << counts.unchanged << ", changed " << counts.changed << ", not imported "
               << counts.notImported << "\n";
    if (failed) return 1;
    return counts.notImported > 0 || counts.changed > 0 || report.partial ? 3 : 0;
}

}  // namespace

Date localToday() {
    CalendarState state;
    readToday(state, std::time(nullptr));
    return dateOf(state);
}

int runImport(const ImportOptions& options, const DataDirectory& dir, const Date& today, std::istream& input,
              std::ostream& out, std::ostream& err, ImportCounts* counts) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(dir.path, ignored)) {
        err << "varnolik-cli: " << dir.path.string() << ": no such directory; nothing imported\n";
        return 1;
    }
    std::vector<InputFile> inputs;
    auto events = std::make_unique<ReadEvents>(options.spoolBuffer);
    if (!readInputs(options, windowFor(options, today), input, err, inputs, *events)) return 1;
    if (!events->spool.failure().empty()) {
        err << "varnolik-cli: " << events->spool.failure() << "; nothing imported\n";
        return 1;
    }

    // A dry run writes nothing, not even the lock file, and so does not take the lock.
    std::optional<InstanceLock> lock;
    if (!options.dryRun) {
        // The calendar may run: this lock keeps out only another import or a sync, which keep
        // .varnolik.uids too.
        lock.emplace(InstanceLock::take(dir, RunLock::Companion, IMPORT_PROGRAM));
        if (lock->outcome() != InstanceLock::Outcome::Held) {
            err << "varnolik-cli: " << lock->refusal() << "; nothing imported\n";
            return 1;
        }
        // A writer killed in the middle of writing a month file in place left its journal: the
        // file is put back whole before it is read here.
        replayJournals(dir);
    }

    UidStore store = readUidStore(dir);
    if (!store.readable) {
        err << "varnolik-cli: " << UID_STORE_FILE << " " << store.reason << "; nothing imported\n";
        return 1;
    }
    ImportReport report{out, err, {}, false};
    int status = importInputs(options, dir, inputs, *events, std::move(store.placements), report);
    if (counts != nullptr) *counts = report.counts;
    return status;
}

}  // namespace varnolik::ical
