// varnolik-cli sync: the data directory and a vdir brought in step, both ways, by comparing each
// with what both held at the end of the last run (.varnolik.sync). A run whose stamps of both
// sides are as the last one left them ends there; one whose vdir directory is as it was takes
// the vdir's files from the state, and one that finds it changed reads only the files that are
// new or changed. Changes are carried out vdir first, then the month
// files, then .varnolik.uids, and the state last: a run cut off anywhere leaves files that the
// next run recognises, so it converges instead of doubling or dropping anything.
#include <fcntl.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <unordered_map>

#include "appointments/month_file.h"
#include "calendar/dates.h"
#include "cli/atomic_output.h"
#include "cli/cli_command.h"
#include "cli/command_support.h"
#include "files/directory_lock.h"
#include "files/state_directory.h"
#include "ical/import_events.h"
#include "ical/import_run.h"
#include "ical/import_text.h"
#include "ical/import_uids.h"
#include "ical/month_files.h"
#include "ical/slot_event.h"
#include "ical/slot_text.h"
#include "ical/uid.h"
#include "sync/sync_plan.h"

namespace varnolik::cli {

namespace {

namespace fs = std::filesystem;
using sync::SlotRef;

struct SyncOptions {
    std::string vdir;
    bool dryRun = false;
    bool force = false;
};

std::string trimmed(std::span<const std::uint8_t> text) {
    std::string out(text.begin(), text.end());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string slotText(const AppointmentSlot& slot) {
    return trimmed(std::span<const std::uint8_t>(slot.bytes).subspan(1, SLOT_TEXT_WIDTH));
}

std::string utf8(const std::string& cp437) {
    std::vector<std::uint8_t> bytes(cp437.begin(), cp437.end());
    return ical::recordTextUtf8(bytes);
}

std::string when(const SlotRef& at) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", at.year, at.month, at.day);
    return at.slot == 0 ? std::string(date) : std::string(date) + " " + halfHourTime24(at.slot);
}

CalendarState monthState(int year, int month) {
    CalendarState state;
    state.year = static_cast<std::int16_t>(year);
    state.month = static_cast<std::int16_t>(month);
    return state;
}

// Every slot in use with text, in every month file. A month file that cannot be read stops the
// run: its slots would look erased, and their events would be removed from the vdir.
std::optional<sync::CalendarSlots> readCalendar(const DataDirectory& dir, std::ostream& err) {
    sync::CalendarSlots slots;
    for (const ical::YearMonth& ym : ical::monthsWithFiles(dir)) {
        AppointmentBook book;
        loadMonth(monthState(ym.year, ym.month), book, dir);
        if (book.fileUnreadable) {
            err << "varnolik-cli: " << monthFileName(monthState(ym.year, ym.month))
                << " cannot be read; nothing synced\n";
            return std::nullopt;
        }
        int days = daysInMonth(static_cast<std::int16_t>(ym.month), static_cast<std::int16_t>(ym.year));
        for (int day = 1; day <= days; ++day) {
            for (int slot = 1; slot <= SLOTS_PER_DAY; ++slot) {
                const AppointmentSlot& record =
                    book.slots[slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(slot))];
                if (!record.inUse()) continue;
                std::string text = slotText(record);
                if (!text.empty()) slots[{ym.year, ym.month, day, slot}] = text;
            }
        }
    }
    return slots;
}

std::string readBytes(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw std::runtime_error(path.string() + ": cannot be read");
    return bytes;
}

// Size, modification time and inode: what changes whenever a file is written or replaced.
std::optional<std::string> signatureOf(const fs::path& path) {
    struct stat about;
    if (::lstat(path.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
    return std::to_string(about.st_size) + "-" + std::to_string(about.st_mtim.tv_sec) + "." +
           std::to_string(about.st_mtim.tv_nsec) + "-" + std::to_string(about.st_ino);
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string timeText(const struct timespec& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// Size, modification and change times, inode and device of what the path names (a symbolic
// link followed): any write, rename or replacement changes one of them. `newest` takes the
// later of its two times.
std::optional<std::string> stampOf(const fs::path& path, std::int64_t& newest) {
    struct stat about;
    if (::stat(path.c_str(), &about) != 0) return std::nullopt;
    newest = std::max({newest, nanoseconds(about.st_mtim), nanoseconds(about.st_ctim)});
    return std::to_string(about.st_size) + "-" + timeText(about.st_mtim) + "-" + timeText(about.st_ctim) +
           "-" + std::to_string(about.st_ino) + "-" + std::to_string(about.st_dev);
}

// A stamp younger than this may share its file system's tick with a write still to come (FAT
// counts in steps of two seconds), so that the write would leave it the same: a state keeps
// stamps only when all are older.
constexpr std::int64_t SETTLED_NS = 2'000'000'000;

struct StampsNow {
    sync::Stamps stamps;
    bool settled = false;
};

// The stamps of the vdir directory and of every file with a month's name; nothing when one of
// them cannot be looked at.
std::optional<StampsNow> stampsNow(const DataDirectory& dir, const fs::path& vdir) {
    StampsNow now;
    std::int64_t newest = LLONG_MIN;
    std::optional<std::string> vdirStamp = stampOf(vdir, newest);
    if (!vdirStamp) return std::nullopt;
    now.stamps.vdir = *vdirStamp;
    std::error_code error;
    for (fs::directory_iterator it(dir.path, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!ical::monthOfFileName(name)) continue;
        std::optional<std::string> stamp = stampOf(it->path(), newest);
        if (!stamp) return std::nullopt;
        now.stamps.months[name] = *stamp;
    }
    if (error) return std::nullopt;
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    now.settled = nanoseconds(clock) - newest >= SETTLED_NS;
    return now;
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return fd_; }

    // Up to `length` bytes from `offset`; fewer at the end of the file or on a failure.
    std::string read(off_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        std::size_t filled = 0;
        while (filled < length) {
            ssize_t got =
                ::pread(fd_, bytes.data() + filled, length - filled, offset + static_cast<off_t>(filled));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }

private:
    int fd_;
};

// The head of the state file, read without the rest of it, and only from a file that ends as a
// whole state does.
std::optional<sync::StateHead> headOfState(const DataDirectory& dir) {
    ReadOnlyFile file(dir.path / sync::SYNC_STATE_FILE);
    struct stat about;
    if (file.fd() < 0 || ::fstat(file.fd(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
    const auto size = static_cast<std::size_t>(about.st_size);
    constexpr std::size_t TAIL = 32;
    std::string tail = file.read(static_cast<off_t>(size - std::min(size, TAIL)), TAIL);
    std::size_t lineStart = tail.size() < 2 ? std::string::npos : tail.rfind('\n', tail.size() - 2);
    if (tail.empty() || tail.back() != '\n' || lineStart == std::string::npos ||
        tail.compare(lineStart, 5, "\nend\t") != 0) {
        return std::nullopt;
    }
    // A line a month file: the first 64 KiB hold some eight hundred months, and each further
    // read takes twice as much.
    for (std::size_t length = 64u << 10;; length *= 2) {
        std::string head = file.read(0, std::min(size, length));
        if (std::optional<sync::StateHead> parsed = sync::parseHead(head)) return parsed;
        if (head.size() < length) return std::nullopt;
    }
}

struct Vdir {
    std::vector<sync::VdirFile> files;
    std::map<std::string, ical::EventVersion> versions;  // UID -> the version its file gives
};

std::unordered_map<std::string, std::string> linkedUids(const std::optional<sync::SyncState>& last) {
    std::unordered_map<std::string, std::string> linkedUid;
    if (last) {
        for (const sync::Link& link : last->links) linkedUid[link.file] = link.uid;
    }
    return linkedUid;
}

// A vdir file as the last run left it: the links say what it holds, and it is not read.
sync::VdirFile fileAsLeft(const std::string& name, const std::string& signature,
                          const std::unordered_map<std::string, std::string>& linkedUid) {
    sync::VdirFile item;
    item.name = name;
    item.signature = signature;
    auto uid = linkedUid.find(name);
    item.uid = uid != linkedUid.end() ? uid->second : fs::path(name).stem().string();
    return item;
}

// The vdir as the last run left it, for a vdir directory whose stamp is as it was then: no file
// came, went or was replaced, and none is looked at.
Vdir vdirAsLeft(const sync::SyncState& last) {
    Vdir vdir;
    std::unordered_map<std::string, std::string> linkedUid = linkedUids(last);
    std::vector<std::pair<std::string, std::string>> files(last.files.begin(), last.files.end());
    std::sort(files.begin(), files.end());
    for (const auto& [name, signature] : files) vdir.files.push_back(fileAsLeft(name, signature, linkedUid));
    return vdir;
}

// Whether each vdir file that the plan writes, removes or copies is still the one the last run
// left: a file rewritten in place, against the vdir's rule, leaves its directory's stamp as it
// was, and is not to be written over unread.
bool writesMeetFilesAsLeft(const sync::SyncPlan& plan, const sync::SyncState& last, const fs::path& vdir) {
    auto asLeft = [&](const std::string& name) {
        auto was = last.files.find(name);
        std::optional<std::string> now = signatureOf(vdir / name);
        return was == last.files.end() ? !now.has_value() : now == was->second;
    };
    for (const sync::VdirWrite& write : plan.vdir) {
        if (!asLeft(write.file)) return false;
        if (write.kind == sync::VdirWrite::Kind::Copy && !asLeft(write.uid + ".ics")) return false;
    }
    return true;
}

// The dates series are expanded over, as the state keeps them: "YYYYMMDD-YYYYMMDD".
std::string windowText(const ical::ImportWindow& window) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%04d%02d%02d", window.seriesFrom.year,
                  window.seriesFrom.month, window.seriesFrom.day, window.seriesTo.year, window.seriesTo.month,
                  window.seriesTo.day);
    return text;
}

SlotRef dayOf(const ical::LocalDate& date) { return {date.year, date.month, date.day, 0}; }

// The files with a series, read again though unchanged when the dates series are expanded over
// have moved on since the last run: their occurrences in the dates that run did not cover
// come in.
struct SeriesAgain {
    std::set<std::string> files;
    SlotRef lastFrom;
    SlotRef lastTo;

    // Whether the last run's window held the day well inside it (its edges are offered again:
    // an occurrence already linked is not placed twice).
    bool covered(const SlotRef& at) const {
        auto day = [](const SlotRef& s) { return std::tuple(s.year, s.month, s.day); };
        return day(lastFrom) < day(at) && day(at) < day(lastTo);
    }
};

SeriesAgain seriesAgain(const std::optional<sync::SyncState>& last, const std::string& window) {
    SeriesAgain again;
    if (!last || last->window.empty() || last->window == window) return again;
    auto date = [](const std::string& digits) {
        return SlotRef{std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                       std::stoi(digits.substr(6, 2)), 0};
    };
    again.lastFrom = date(last->window.substr(0, 8));
    again.lastTo = date(last->window.substr(9, 8));
    for (const sync::Link& link : last->links) {
        if (!link.recurrenceId.empty()) again.files.insert(link.file);
    }
    return again;
}

Vdir readVdir(const fs::path& path, const std::optional<sync::SyncState>& last,
              const ical::ImportWindow& window, const SeriesAgain& again) {
    Vdir vdir;
    std::unordered_map<std::string, std::string> linkedUid = linkedUids(last);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".") || !name.ends_with(".ics")) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        fs::path file = path / name;
        std::optional<std::string> signature = signatureOf(file);
        if (!signature) continue;  // not a regular file
        auto known = last ? last->files.find(name) : decltype(last->files.end()){};
        sync::VdirFile item;
        bool unchanged = last && known != last->files.end() && known->second == *signature;
        if (unchanged && !again.files.count(name)) {
            item = fileAsLeft(name, *signature, linkedUid);
        } else {
            item.name = name;
            item.signature = *signature;
            item.read = true;
            item.seriesFrom = dayOf(window.seriesFrom);
            item.seriesTo = dayOf(window.seriesTo);
            std::string bytes = readBytes(file);
            ical::ParsedFile parsed = ical::readEvents(bytes, window);
            if (!parsed.calendar) item.problems.push_back("not iCalendar");
            if (parsed.endsInside) item.problems.push_back("cut off before its END:VCALENDAR");
            if (!parsed.versions.empty()) item.uid = parsed.versions.begin()->first;
            if (parsed.versions.size() > 1)
                item.problems.push_back("holds more than one UID: only " + item.uid + " is synced");
            for (const auto& [uid, version] : parsed.versions) vdir.versions[uid] = version;
            for (const ical::EventProblem& problem : parsed.problems) {
                item.problems.push_back((problem.summary.empty() ? "" : "\"" + problem.summary + "\" ") +
                                        problem.reason);
            }
            for (const ical::Occurrence& o : parsed.occurrences) {
                if (o.uid != item.uid || o.uid.empty()) continue;
                ical::SlotPlace place = ical::slotPlaceFor(o.start);
                ical::SlotText text = ical::toSlotText(place.prefix, o.summary);
                item.placements.push_back(
                    {o.recurrenceId,
                     {o.start.date.year, o.start.date.month, o.start.date.day, place.halfHour},
                     place.prefix,
                     trimmed(text.bytes),
                     o.summary});
            }
            if (item.uid.empty() && parsed.calendar && item.problems.empty())
                item.problems.push_back("an event without a UID");
            if (item.uid.empty()) item.uid = file.stem().string();
            if (unchanged) {
                item.readAgain = true;
                std::erase_if(item.placements, [&](const sync::Placement& p) { return again.covered(p.at); });
                item.problems.clear();
            }
        }
        vdir.files.push_back(std::move(item));
    }
    return vdir;
}

struct Component {
    icalcomponent* c;
    ~Component() {
        if (c) icalcomponent_free(c);
    }
};

std::string componentString(icalcomponent* c) {
    char* text = icalcomponent_as_ical_string_r(c);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// The vdir's own file with only its SUMMARY changed (SEQUENCE, DTSTAMP and LAST-MODIFIED
// with it): its times, length, place, people and alarms stay as they are.
std::string withSummary(const std::string& bytes, const std::string& uid, const std::string& summary) {
    Component root{icalparser_parse_string(bytes.c_str())};
    if (root.c == nullptr) throw std::runtime_error("cannot be read again");
    icaltimetype now = ical::stampNow();
    auto change = [&](icalcomponent* event) {
        const char* its = icalcomponent_get_uid(event);
        if (its == nullptr || uid != its) return;
        if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) return;
        icalcomponent_set_summary(event, summary.c_str());
        int sequence = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)
                           ? icalcomponent_get_sequence(event)
                           : 0;
        icalcomponent_set_sequence(event, sequence + 1);
        icalcomponent_set_dtstamp(event, now);
        icalproperty* modified = icalcomponent_get_first_property(event, ICAL_LASTMODIFIED_PROPERTY);
        if (modified) {
            icalproperty_set_lastmodified(modified, now);
        } else {
            icalcomponent_add_property(event, icalproperty_new_lastmodified(now));
        }
    };
    if (icalcomponent_isa(root.c) == ICAL_VEVENT_COMPONENT) change(root.c);
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        change(e);
    }
    return componentString(root.c);
}

std::string withUid(const std::string& bytes, const std::string& uid) {
    Component root{icalparser_parse_string(bytes.c_str())};
    if (root.c == nullptr) throw std::runtime_error("cannot be read again");
    for (icalcomponent* e = icalcomponent_get_first_component(root.c, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(root.c, ICAL_VEVENT_COMPONENT)) {
        icalcomponent_set_uid(e, uid.c_str());
    }
    return componentString(root.c);
}

std::string ownEvent(const SlotRef& at, const std::string& uid, const std::string& text) {
    ical::EventTimes times = ical::localEventTimes(false);
    ical::SlotKey key{at.year, at.month, at.day, at.slot};
    Component event{ical::slotEvent(key, uid, utf8(text), times, ical::stampNow())};
    return ical::calendarHead(times, {at.year}) + ical::componentText(event.c) + ical::CALENDAR_TAIL;
}

void putFile(const fs::path& path, const std::string& text) {
    AtomicOutput output(path.string());
    output.write(text);
    output.commit();
}

void applyToMonths(const DataDirectory& dir, const std::vector<sync::CalendarWrite>& writes) {
    std::map<std::pair<int, int>, std::vector<const sync::CalendarWrite*>> byMonth;
    for (const sync::CalendarWrite& write : writes)
        byMonth[{write.at.year, write.at.month}].push_back(&write);
    for (const auto& [ym, monthWrites] : byMonth) {
        CalendarState state = monthState(ym.first, ym.second);
        AppointmentBook book;
        loadMonth(state, book, dir);
        for (const sync::CalendarWrite* write : monthWrites) {
            AppointmentSlot& slot = book.slots[slotNumber(static_cast<std::int16_t>(write->at.day),
                                                          static_cast<std::int16_t>(write->at.slot))];
            slot.blank();
            if (!write->text.empty()) {
                slot.flag() = SLOT_IN_USE;
                for (std::size_t i = 0; i < write->text.size() && i < SLOT_TEXT_WIDTH; ++i) {
                    slot.text(i + 1) = static_cast<std::uint8_t>(write->text[i]);
                }
            }
        }
        for (int day = 1; day <= BOOK_DAYS; ++day) {
            bool any = false;
            for (int h = 1; h <= SLOTS_PER_DAY; ++h) {
                any |= book.slots[slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(h))]
                           .inUse();
            }
            book.dayHasAppointments[static_cast<std::size_t>(day)] = any ? 1 : 0;
        }
        SaveOutcome saved = saveMonth(state, book, dir);
        if (!saved.ok) throw std::runtime_error(saved.message);
    }
}

// .varnolik.uids stays true: what a slot no longer holds is forgotten, and each event the vdir
// put into a slot is remembered there, so that import recognises it.
void keepUidStoreTrue(const DataDirectory& dir, const sync::SyncPlan& plan, const Vdir& vdir) {
    ical::UidStore store = ical::readUidStore(dir);
    if (!store.readable) throw std::runtime_error(std::string(ical::UID_STORE_FILE) + " cannot be read");
    std::map<SlotRef, std::string> written;
    for (const sync::CalendarWrite& write : plan.calendar) written[write.at] = write.text;
    std::vector<ical::Placement> kept;
    for (const ical::Placement& p : store.placements) {
        SlotRef at{p.date.year, p.date.month, p.date.day, p.halfHour};
        if (!written.count(at)) kept.push_back(p);
    }
    for (const sync::Link& link : plan.next.links) {
        if (!link.fromVdir || !written.count(link.at) || written.at(link.at) != link.text) continue;
        ical::Placement p;
        p.uid = link.uid;
        if (auto version = vdir.versions.find(link.uid); version != vdir.versions.end())
            p.version = version->second;
        p.date = {link.at.year, link.at.month, link.at.day};
        p.halfHour = link.at.slot;
        p.text.fill(' ');
        std::copy(link.text.begin(), link.text.end(), p.text.begin());
        kept.push_back(p);
    }
    WriteResult result =
        writeDataFile(dir, ical::UID_STORE_FILE, ical::formatUidStore(kept), LARGEST_COMPANION_FILE);
    if (!result.ok)
        throw std::runtime_error(std::string("Cannot save ") + ical::UID_STORE_FILE + ": " + result.reason);
}

int runSync(const SyncOptions& options, const CliContext& context) {
    std::ostream& err = std::cerr;
    const DataDirectory& dir = context.dir;
    fs::path vdirPath = options.vdir;
    if (!fs::is_directory(vdirPath)) {
        err << "varnolik-cli: " << options.vdir << " is not a directory; nothing synced\n";
        return EXIT_FAILED;
    }
    // A dry run only reads, as the others that read do, so it takes no lock (and writes no lock
    // file).
    std::optional<InstanceLock> lock;
    if (!options.dryRun) lock.emplace(InstanceLock::take(dir));
    if (lock && lock->outcome() != InstanceLock::Outcome::Held) {
        bool running = lock->outcome() == InstanceLock::Outcome::HeldElsewhere;
        err << "varnolik-cli: " << (running ? "the calendar is " : "") << lock->refusal()
            << "; nothing synced\n";
        return EXIT_FAILED;
    }
    // A calendar killed in the middle of writing a month file in place left its journal: the file
    // is put back whole before it is read here.
    if (lock) replayJournals(dir);
    ical::LocalDate today = ical::localToday();
    ical::ImportWindow window;
    window.seriesFrom = ical::addYears(today, -1);
    window.seriesTo = ical::addYears(today, 2);
    const std::string windowNow = windowText(window);
    std::optional<StampsNow> before = stampsNow(dir, vdirPath);
    if (before) {
        if (std::optional<sync::StateHead> left = headOfState(dir);
            left && left->window == windowNow && left->stamps == before->stamps) {
            err << (options.dryRun ? "dry run, nothing written: 0 changes to the vdir, 0 to the month files\n"
                                   : "synced: nothing to change\n");
            return EXIT_DONE;
        }
    }
    std::optional<sync::SyncState> last;
    FileContents saved = readWholeFile(dir, sync::SYNC_STATE_FILE, LARGEST_COMPANION_FILE);
    if (saved.readable) {
        last = sync::parseSyncState(
            std::string_view(reinterpret_cast<const char*>(saved.bytes.data()), saved.bytes.size()));
        if (!last)
            err << "varnolik-cli: " << sync::SYNC_STATE_FILE
                << " is damaged: taken as a first run, nothing deleted\n";
    }
    std::optional<sync::CalendarSlots> calendar = readCalendar(dir, err);
    if (!calendar) return EXIT_FAILED;

    const SeriesAgain again = seriesAgain(last, windowNow);
    const bool vdirAsItWas =
        last && last->stamps && before && before->stamps.vdir == last->stamps->vdir && again.files.empty();
    Vdir vdir = vdirAsItWas ? vdirAsLeft(*last) : readVdir(vdirPath, last, window, again);

    std::string directoryId =
        options.dryRun ? ical::readDirectoryId(dir).value_or("new") : ical::directoryId(dir);
    auto ownUid = [&](const SlotRef& at, int attempt) {
        std::string uid = ical::slotUid(directoryId, {at.year, at.month, at.day, at.slot});
        return attempt == 0 ? uid : uid + "-" + std::to_string(attempt + 1);
    };
    sync::SyncPlan plan = sync::planSync(last, *calendar, vdir.files, ownUid);
    if (vdirAsItWas && !writesMeetFilesAsLeft(plan, *last, vdirPath)) {
        vdir = readVdir(vdirPath, last, window, again);
        plan = sync::planSync(last, *calendar, vdir.files, ownUid);
    }

    if (sync::removesTooMuch(plan) && !options.force) {
        err << "varnolik-cli: this sync would remove " << plan.removals << " of the vdir's " << plan.vdirItems
            << " items and erase " << plan.erasures << " of " << plan.linked
            << " synced slots (month files moved away, or another vdir?); nothing changed (--force to go "
               "ahead)\n";
        return EXIT_FAILED;
    }
    for (const sync::Report& report : plan.reports) {
        std::string line = report.at.year ? when(report.at) + " " : "";
        if (!report.text.empty()) line += utf8(report.text) + ": ";
        line += report.what;
        if (!report.whole.empty()) line += " (the whole text: " + report.whole + ")";
        err << (options.dryRun ? "would: " : "") << line << "\n";
    }
    if (options.dryRun) {
        err << "dry run, nothing written: " << plan.vdir.size() << " changes to the vdir, "
            << plan.calendar.size() << " to the month files\n";
        return plan.partial ? EXIT_PARTIAL : EXIT_DONE;
    }

    // A copy keeps the vdir's version as it was read: it is taken before the same file gets the
    // calendar's text.
    std::map<std::string, std::string> copied;
    for (const sync::VdirWrite& write : plan.vdir) {
        if (write.kind == sync::VdirWrite::Kind::Copy) copied[write.uid] = readBytes(vdirPath / write.file);
    }
    for (const sync::VdirWrite& write : plan.vdir) {
        fs::path target = vdirPath / write.file;
        std::string text;
        switch (write.kind) {
            case sync::VdirWrite::Kind::Own:
                text = ownEvent(write.at, write.uid, write.text);
                break;
            case sync::VdirWrite::Kind::Summary:
                text = withSummary(readBytes(target), write.uid, utf8(write.text));
                break;
            case sync::VdirWrite::Kind::Copy:
                target = vdirPath / (write.uid + ".ics");
                text = withUid(copied.at(write.uid), write.uid);
                break;
            case sync::VdirWrite::Kind::Remove:
                fs::remove(target);
                continue;
        }
        putFile(target, text);
        if (std::optional<std::string> signature = signatureOf(target))
            plan.next.files[target.filename().string()] = *signature;
    }
    applyToMonths(dir, plan.calendar);
    if (!plan.calendar.empty()) keepUidStoreTrue(dir, plan, vdir);
    plan.next.window = windowNow;
    // Both sides' stamps as this run leaves them, kept when they are old enough to be trusted.
    if (std::optional<StampsNow> after = stampsNow(dir, vdirPath); after && after->settled)
        plan.next.stamps = after->stamps;
    if (!last || !(*last == plan.next)) {
        std::string state = sync::formatSyncState(plan.next);
        WriteResult written =
            writeDataFile(dir, sync::SYNC_STATE_FILE,
                          std::span(reinterpret_cast<const std::uint8_t*>(state.data()), state.size()),
                          LARGEST_COMPANION_FILE);
        if (!written.ok) {
            err << "varnolik-cli: Cannot save " << sync::SYNC_STATE_FILE << ": " << written.reason << "\n";
            return EXIT_FAILED;
        }
    }
    if (plan.vdir.empty() && plan.calendar.empty()) {
        err << "synced: nothing to change\n";
    } else {
        err << "synced: " << plan.vdir.size() << " changes to the vdir, " << plan.calendar.size()
            << " to the month files\n";
    }
    return plan.partial ? EXIT_PARTIAL : EXIT_DONE;
}

}  // namespace

CliCommand addSyncCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<SyncOptions>();
    CLI::App* sub =
        app.add_subcommand("sync", "Bring the month files and a vdir (as vdirsyncer keeps it) in step");
    sub->add_option("--vdir", options->vdir, "The vdir: a directory of .ics files, one event each")
        ->required();
    sub->add_flag("--dry-run", options->dryRun, "Say what would change and change nothing");
    sub->add_flag("--force", options->force, "Go ahead even when more than half of either side would go");
    return CliCommand{sub, [options, &context] { return runSync(*options, context); }};
}

}  // namespace varnolik::cli
