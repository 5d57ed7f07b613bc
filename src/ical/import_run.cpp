#include "ical/import_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "appointments/appointment_book.h"
#include "appointments/month_file.h"
#include "appointments/placement.h"
#include "files/directory_lock.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/state_directory.h"
#include "ical/import_text.h"
#include "ical/import_uids.h"

namespace varnolik::ical {

namespace {

using SlotBytes = std::array<std::uint8_t, SLOT_TEXT_BYTES>;

struct InputFile {
    std::string name;
    ParsedFile parsed;
};

std::string halfHourClock(int halfHour) { return clockText24(halfHourStart(halfHour)); }

// A start as a report gives it; a year the calendar does not have is written as it came out of
// the file's time ("10000-01-01"), not cut to four digits.
std::string reportDate(const Date& date) {
    if (date.year >= 0 && date.year <= 9999) return isoDate(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

// A summary on one line of a report.
std::string oneLine(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c;
    return out.empty() ? std::string("(no summary)") : out;
}

std::string whenOf(const std::optional<EventStart>& start) {
    if (!start) return "(no start)";
    return reportDate(start->date) + " " +
           (start->allDay ? std::string("all day") : clockText24(start->time));
}

SlotBytes bytesOf(const AppointmentSlot& slot) {
    SlotBytes bytes{};
    for (std::size_t i = 0; i < SLOT_TEXT_BYTES; ++i) bytes[i] = slot.text(i + 1);
    return bytes;
}

bool readInput(const std::string& name, std::istream& input, std::string& bytes, std::string& reason) {
    if (name == "-") {
        char buffer[65536];
        while (input.read(buffer, sizeof buffer) || input.gcount() > 0) {
            bytes.append(buffer, static_cast<std::size_t>(input.gcount()));
            if (bytes.size() > LARGEST_FOREIGN_FILE) {
                reason = errorText(EFBIG);
                return false;
            }
        }
        if (input.bad()) {
            reason = "standard input cannot be read";
            return false;
        }
        return true;
    }
    // A named input may be a pipe (a shell's <(...)), so any stream is taken, up to the limit.
    FileContents contents = readFileBounded(name, LARGEST_FOREIGN_FILE, FileKinds::AnyStream);
    if (!contents.readable) {
        reason = contents.missing ? errorText(ENOENT) : contents.reason;
        return false;
    }
    bytes.assign(contents.bytes.begin(), contents.bytes.end());
    return true;
}

class Importer {
public:
    Importer(const ImportOptions& options, const DataDirectory& dir, std::ostream& out, std::ostream& err)
        : options_(options), dir_(dir), out_(out), err_(err) {}

    int run(std::vector<InputFile>& inputs, std::vector<UidRecord> stored) {
        stored_ = std::move(stored);
        std::map<std::string, EventVersion> masterVersions;
        storedGone_.assign(stored_.size(), false);
        for (std::size_t i = 0; i < stored_.size(); ++i) storedAt_.emplace(placeKey(stored_[i]), i);
        for (const InputFile& input : inputs) {
            for (const EventProblem& p : input.parsed.problems) notImported(p.start, p.summary, p.reason);
            if (input.parsed.endsInside) {
                err_ << input.name
                     << ": the file ends before the calendar's END:VCALENDAR; only whole events were read\n";
                partial_ = true;
            }
            for (const auto& [uid, version] : input.parsed.versions) {
                auto [at, fresh] = versions_.try_emplace(uid, version);
                if (!fresh && at->second < version) at->second = version;
            }
            for (const auto& [uid, version] : input.parsed.masterVersions) {
                auto [at, fresh] = masterVersions.try_emplace(uid, version);
                if (!fresh && at->second < version) at->second = version;
            }
        }

        // What the directory already knows of each UID: the latest version it placed.
        std::map<std::string, EventVersion> known;
        for (const UidRecord& p : stored_) {
            auto [at, fresh] = known.try_emplace(p.uid, p.version);
            if (!fresh && at->second < p.version) at->second = p.version;
        }
        std::set<std::string> updated;  // UIDs the files hold a later copy of
        std::set<std::string> older;    // UIDs the files hold an earlier copy of
        for (const auto& [uid, version] : versions_) {
            auto found = known.find(uid);
            if (found == known.end()) continue;
            if (found->second < version) updated.insert(uid);
            if (version < found->second) older.insert(uid);
        }

        std::map<Month, std::vector<const Occurrence*>> placing;
        for (const InputFile& input : inputs) {
            for (const Occurrence& o : input.parsed.occurrences) {
                if (!o.uid.empty() && older.count(o.uid) != 0) {
                    ++counts_.unchanged;  // the calendar holds a later copy of this event
                    continue;
                }
                if (!o.uid.empty() && !o.fromOverride) {
                    auto latest = masterVersions.find(o.uid);
                    if (latest != masterVersions.end() && o.version < latest->second) {
                        ++counts_.unchanged;  // a later copy of the event comes in with these files
                        continue;
                    }
                }
                placing[monthOf(o.start.date)].push_back(&o);
            }
        }
        std::map<Month, std::vector<std::size_t>> removing;
        for (std::size_t i = 0; i < stored_.size(); ++i) {
            const UidRecord& p = stored_[i];
            if (updated.count(p.uid) == 0) continue;
            if (options_.from && p.date < *options_.from) continue;
            if (options_.to && *options_.to < p.date) continue;
            removing[monthOf(p.date)].push_back(i);
            placing[monthOf(p.date)];
        }

        std::vector<std::string> written;
        std::vector<std::string> notWritten;
        bool failed = false;
        for (auto& [month, occurrences] : placing) {
            std::string name = monthFileName(month);
            if (failed) {
                notWritten.push_back(name);
                continue;
            }
            // Within a day, the events with a slot of their own first, so that those looking for a
            // free slot cannot take it from them; then all-day events, then the rest by time.
            auto order = [](const EventStart& s) {
                int kind = s.allDay ? 1 : ownHalfHour(s) != 0 ? 0 : 2;
                return std::tuple(s.date, kind, s.allDay ? 0 : minutesOf(s.time));
            };
            std::stable_sort(
                occurrences.begin(), occurrences.end(),
                [&](const Occurrence* a, const Occurrence* b) { return order(a->start) < order(b->start); });
            if (!placeMonth(month, occurrences, removing[month])) continue;
            if (options_.dryRun) continue;
            if (!book_->loadedFileName.empty()) name = book_->loadedFileName;
            SaveOutcome saved = saveMonth(month, *book_, dir_);
            if (!saved.ok) {
                err_ << "varnolik-cli: " << saved.message << "\n";
                notWritten.push_back(name);
                failed = true;
                continue;
            }
            written.push_back(name);
            commitMonth();
        }

        if (failed) {
            auto list = [](const std::vector<std::string>& names) {
                std::string text;
                for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
                return text.empty() ? std::string("none") : text;
            };
            err_ << "varnolik-cli: months written: " << list(written) << "; not written: " << list(notWritten)
                 << "\n";
        }
        if (!options_.dryRun && storeChanged_) {
            std::vector<std::uint8_t> bytes = formatUidStore(finalStore());
            WriteResult result = writeDataFile(dir_, UID_STORE_FILE, bytes, LARGEST_COMPANION_FILE);
            if (!result.ok) {
                err_ << "varnolik-cli: Cannot save " << UID_STORE_FILE << ": " << result.reason
                     << " (later updates of these events may be imported beside them)\n";
                failed = true;
            }
        }

        err_ << (options_.dryRun ? "dry run, nothing written: " : "") << "imported " << counts_.imported
             << ", unchanged " << counts_.unchanged << ", changed " << counts_.changed << ", not imported "
             << counts_.notImported << "\n";
        if (failed) return 1;
        return counts_.notImported > 0 || counts_.changed > 0 || partial_ ? 3 : 0;
    }

    const ImportCounts& counts() const { return counts_; }

private:
    void notImported(const std::optional<EventStart>& start, std::string_view summary,
                     const std::string& reason) {
        err_ << whenOf(start) << " " << oneLine(summary) << ": " << reason << "\n";
        ++counts_.notImported;
    }

    // Places one month's events into its book; false when there is nothing to write.
    bool placeMonth(Month month, const std::vector<const Occurrence*>& occurrences,
                    const std::vector<std::size_t>& removals) {
        book_ = std::make_unique<AppointmentBook>();
        loadMonth(month, *book_, dir_);
        dropped_.clear();
        added_.clear();
        if (book_->fileUnreadable) {
            for (const Occurrence* o : occurrences)
                notImported(o->start, o->summary,
                            "not imported: " + book_->loadedFileName + " cannot be read");
            return false;
        }

        // An updated copy first takes its earlier placements out, where they still hold what
        // was placed (a slot typed over since is the user's own now).
        std::map<SlotRef, SlotBytes> removed;
        for (std::size_t index : removals) {
            const UidRecord& p = stored_[index];
            dropped_.insert(index);
            const AppointmentSlot& slot = slotAt(*book_, p.date.day, p.halfHour);
            if (!slot.inUse() || bytesOf(slot) != p.text) continue;
            eraseSlot(*book_, p.date.day, p.halfHour);
            removed[SlotRef{p.date, p.halfHour}] = p.text;
        }
        bool changed = !removed.empty();

        for (const Occurrence* o : occurrences) changed = place(*o, removed) || changed;

        for (const auto& [where, bytes] : removed) {
            std::string line = isoDate(where.date) + " " + halfHourClock(where.halfHour) + " " +
                               oneLine(slotTextForReport(bytes)) +
                               ": removed, an updated copy of the event replaces it";
            err_ << line << "\n";
            if (options_.dryRun) out_ << "would remove " << line.substr(0, line.find(": removed")) << "\n";
        }
        return changed;
    }

    // Places one occurrence; true when the book changed.
    bool place(const Occurrence& o, std::map<SlotRef, SlotBytes>& removed) {
        const EventStart& start = o.start;
        const EventStart& event = start;
        SlotText text = toSlotText(startPrefix(event), o.summary);
        const int day = start.date.day;

        // A slot an updated copy of this event was just taken out of, holding this very text,
        // is this event's still.
        DayView view = dayViewOf(*book_, day, text.bytes);
        for (const auto& [where, bytes] : removed) {
            if (where.date == start.date && bytes == text.bytes && view[where.halfHour] == DaySlot::Free)
                view[where.halfHour] = DaySlot::Held;
        }
        Placement placed = placeEvent(event, view);
        const int target = placed.at.halfHour;
        bool already = false;
        std::optional<SlotBytes> replacing;
        std::optional<SlotBytes> updating;
        switch (placed.outcome) {
            case Placement::Outcome::OutsideCalendar:
                notImported(start, o.summary, "not imported: its date is not one the calendar has");
                return false;
            case Placement::Outcome::DayFull:
                notImported(start, o.summary, "not imported: no slot of the day is free");
                return false;
            case Placement::Outcome::Taken: {
                SlotBytes there = bytesOf(slotAt(*book_, day, target));
                if (!options_.replace) {
                    notImported(start, o.summary,
                                "not imported: " + halfHourClock(target) + " already holds \"" +
                                    slotTextForReport(there) + "\" (--replace overwrites it)");
                    return false;
                }
                replacing = there;
                break;
            }
            case Placement::Outcome::Placed:
                if (placed.found == DaySlot::Holds) {
                    already = true;
                } else if (placed.found == DaySlot::Held) {
                    putSlot(*book_, day, target, text.bytes);
                    removed.erase(placed.at);
                    already = true;
                } else if (auto was = removed.find(placed.at);
                           ownHalfHour(event) != 0 && was != removed.end()) {
                    updating = was->second;  // the earlier copy's text, in the slot this one takes
                }
                break;
        }

        remember(o, start.date, target, text.bytes);
        if (already) {
            ++counts_.unchanged;
            return false;
        }
        putSlot(*book_, day, target, text.bytes);
        removed.erase(placed.at);
        std::string where = isoDate(start.date) + " " + halfHourClock(target);
        if (options_.dryRun) out_ << "would import " << where << " " << slotTextForReport(text.bytes) << "\n";
        if (replacing) {
            err_ << whenOf(start) << " " << oneLine(o.summary) << ": replaced \""
                 << slotTextForReport(*replacing) << "\"\n";
        }
        if (updating) {
            err_ << whenOf(start) << " " << oneLine(o.summary) << ": updated, was \""
                 << slotTextForReport(*updating) << "\"\n";
        }
        if (text.changed()) {
            err_ << whenOf(start) << " " << oneLine(o.summary) << ": imported as \""
                 << slotTextForReport(text.bytes) << "\" (" << describeLosses(text) << ")\n";
            ++counts_.changed;
        } else {
            ++counts_.imported;
        }
        return true;
    }

    void remember(const Occurrence& o, const Date& date, int halfHour, const SlotBytes& bytes) {
        if (o.uid.empty()) return;
        UidRecord p;
        p.uid = o.uid;
        auto version = versions_.find(o.uid);
        p.version = version != versions_.end() ? version->second : o.version;
        p.date = date;
        p.halfHour = halfHour;
        p.text = bytes;
        added_.push_back(std::move(p));
    }

    static std::string placeKey(const UidRecord& p) {
        return p.uid + '\n' + isoDate(p.date) + ' ' + std::to_string(p.halfHour);
    }

    // The month is written: the store follows it.
    void commitMonth() {
        if (!dropped_.empty() || !added_.empty()) storeChanged_ = true;
        for (std::size_t i : dropped_) storedGone_[i] = true;
        for (UidRecord& a : added_) {
            std::string key = placeKey(a);
            if (auto found = storedAt_.find(key); found != storedAt_.end()) storedGone_[found->second] = true;
            if (committedKeys_.insert(key).second) committed_.push_back(std::move(a));
        }
        dropped_.clear();
        added_.clear();
    }

    std::vector<UidRecord> finalStore() const {
        std::vector<UidRecord> all;
        for (std::size_t i = 0; i < stored_.size(); ++i) {
            if (!storedGone_[i]) all.push_back(stored_[i]);
        }
        all.insert(all.end(), committed_.begin(), committed_.end());
        return all;
    }

    const ImportOptions& options_;
    const DataDirectory& dir_;
    std::ostream& out_;
    std::ostream& err_;
    ImportCounts counts_;
    bool partial_ = false;
    bool storeChanged_ = false;
    std::map<std::string, EventVersion> versions_;
    std::vector<UidRecord> stored_;
    std::unique_ptr<AppointmentBook> book_;
    std::set<std::size_t> dropped_;
    std::vector<UidRecord> added_;
    std::vector<bool> storedGone_;
    std::vector<UidRecord> committed_;
    std::unordered_map<std::string, std::size_t> storedAt_;
    std::unordered_set<std::string> committedKeys_;
};

}  // namespace

Date localToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int runImport(const ImportOptions& options, const DataDirectory& dir, const Date& today, std::istream& input,
              std::ostream& out, std::ostream& err, ImportCounts* counts) {
    ImportWindow window;
    window.seriesFrom = addYears(today, -1);
    window.seriesTo = addYears(today, 2);
    if (options.from) {
        window.singleFrom = *options.from;
        window.seriesFrom = std::max(window.seriesFrom, *options.from);
    }
    if (options.to) {
        window.singleTo = *options.to;
        window.seriesTo = std::min(window.seriesTo, *options.to);
    }

    std::error_code ignored;
    if (!std::filesystem::is_directory(dir.path, ignored)) {
        err << "varnolik-cli: " << dir.path.string() << ": no such directory; nothing imported\n";
        return 1;
    }

    // Every file is read before anything is written.
    std::vector<InputFile> inputs;
    for (const std::string& name : options.files) {
        std::string bytes;
        std::string reason;
        std::string shown = name == "-" ? std::string("standard input") : name;
        if (!readInput(name, input, bytes, reason)) {
            err << "varnolik-cli: " << shown << ": " << reason << "; nothing imported\n";
            return 1;
        }
        InputFile file{shown, readEvents(bytes, window)};
        if (!file.parsed.calendar) {
            err << "varnolik-cli: " << shown
                << ": no iCalendar data (BEGIN:VCALENDAR) in it; nothing imported\n";
            return 1;
        }
        inputs.push_back(std::move(file));
    }

    // A dry run writes nothing, not even the lock file, and so does not take the lock.
    std::optional<InstanceLock> lock;
    if (!options.dryRun) {
        lock.emplace(InstanceLock::take(dir));
        if (lock->outcome() != InstanceLock::Outcome::Held) {
            bool running = lock->outcome() == InstanceLock::Outcome::HeldElsewhere;
            err << "varnolik-cli: " << (running ? "the calendar is " : "") << lock->refusal()
                << "; nothing imported\n";
            return 1;
        }
        // A calendar killed in the middle of writing a month file in place left its journal: the
        // file is put back whole before it is read here.
        replayJournals(dir);
    }

    UidStore store = readUidStore(dir);
    if (!store.readable) {
        err << "varnolik-cli: " << UID_STORE_FILE << " cannot be read; nothing imported\n";
        return 1;
    }
    Importer importer(options, dir, out, err);
    int status = importer.run(inputs, std::move(store.placements));
    if (counts != nullptr) *counts = importer.counts();
    return status;
}

}  // namespace varnolik::ical
