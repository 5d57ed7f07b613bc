// varnolik-cli sync: the data directory and a vdir brought in step, both ways, by comparing each
// with what both held at the end of the last run (.varnolik.sync). A run whose stamps of both
// sides are as the last one left them ends there; one whose vdir directory is as it was takes
// the vdir's files from the state, and one that finds it changed reads only the files that are
// new or changed. Changes are carried out vdir first, then the month
// files, then .varnolik.uids, and the state last: a run cut off anywhere leaves files that the
// next run recognises, so it converges instead of doubling or dropping anything.
#include <dirent.h>
#include <fcntl.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "appointments/month_file.h"
#include "calendar/dates.h"
#include "cli/atomic_output.h"
#include "cli/cli_command.h"
#include "cli/command_support.h"
#include "files/descriptor.h"
#include "files/directory_lock.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/state_directory.h"
#include "ical/import_events.h"
#include "ical/import_run.h"
#include "ical/import_text.h"
#include "ical/import_uids.h"
#include "ical/slot_event.h"
#include "ical/uid.h"
#include "sync/sync_plan.h"
#include "text/record_text.h"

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
    return shownTextUtf8(bytes);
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
std::optional<sync::CalendarSlots> readCalendar(const DataDirectory& dir, std::ostream& err,
                                                const std::set<sync::MonthKey>* only = nullptr) {
    sync::CalendarSlots slots;
    MonthFilesFound found = monthsWithFiles(dir);
    if (!found.ok)
        throw std::runtime_error("cannot read the directory " + dir.path.string() + ": " + found.reason);
    for (const Month& ym : found.months) {
        if (only && !only->count({ym.year, ym.month})) continue;
        AppointmentBook book;
        loadMonth(monthOf(monthState(ym.year, ym.month)), book, dir);
        if (book.fileUnreadable) {
            err << "varnolik-cli: " << monthFileName(monthOf(monthState(ym.year, ym.month)))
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
    FileContents contents = readFileBounded(path, LARGEST_FOREIGN_FILE);
    if (!contents.readable)
        throw std::runtime_error(path.string() + ": " +
                                 (contents.missing ? errorText(ENOENT) : contents.reason));
    return std::string(contents.bytes.begin(), contents.bytes.end());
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
// later of its two times; `wholeSeconds` is set when both are whole seconds, as on a file system
// that keeps no finer times (ext4 with small inodes, ext2, ext3).
std::optional<std::string> stampOf(const fs::path& path, std::int64_t& newest, bool& wholeSeconds) {
    struct stat about;
    if (::stat(path.c_str(), &about) != 0) return std::nullopt;
    newest = std::max({newest, nanoseconds(about.st_mtim), nanoseconds(about.st_ctim)});
    if (about.st_mtim.tv_nsec == 0 && about.st_ctim.tv_nsec == 0) wholeSeconds = true;
    return std::to_string(about.st_size) + "-" + timeText(about.st_mtim) + "-" + timeText(about.st_ctim) +
           "-" + std::to_string(about.st_ino) + "-" + std::to_string(about.st_dev);
}

// How long after a file's time a later write may still leave the same time: on the local file
// systems that keep nanoseconds, a few ticks of the clock the kernel stamps files with; two
// seconds elsewhere (FAT counts in steps of two, a network file system as its server does).
constexpr std::int64_t COARSE_NS = 2'000'000'000;

std::int64_t stampTickNs(const fs::path& path) {
    struct statfs about {};
    if (::statfs(path.c_str(), &about) != 0) return COARSE_NS;
    switch (static_cast<std::uint64_t>(about.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x01021994:  // tmpfs
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlayfs
        case 0x2FC12FC1:  // zfs
            break;
        default:
            return COARSE_NS;
    }
    struct timespec tick {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return COARSE_NS;
    return std::max<std::int64_t>(4 * nanoseconds(tick), 20'000'000);
}

struct StampsNow {
    sync::Stamps stamps;
    // Every stamp is older than its file system's tick: a later write cannot leave it the same.
    bool settled = false;
    std::int64_t untilSettledNs = 0;
};

// The stamps of the vdir directory and of every file with a month's name; nothing when one of
// them cannot be looked at.
std::optional<StampsNow> stampsNow(const DataDirectory& dir, const fs::path& vdir) {
    StampsNow now;
    std::int64_t newest = LLONG_MIN;
    bool wholeSeconds = false;
    std::optional<std::string> vdirStamp = stampOf(vdir, newest, wholeSeconds);
    if (!vdirStamp) return std::nullopt;
    now.stamps.vdir = *vdirStamp;
    std::error_code error;
    for (fs::directory_iterator it(dir.path, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!monthOfFileName(name)) continue;
        std::optional<std::string> stamp = stampOf(it->path(), newest, wholeSeconds);
        if (!stamp) return std::nullopt;
        now.stamps.months[name] = *stamp;
    }
    if (error) return std::nullopt;
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    std::int64_t tick = wholeSeconds ? COARSE_NS : std::max(stampTickNs(dir.path), stampTickNs(vdir));
    now.untilSettledNs = std::max<std::int64_t>(0, newest + tick - nanoseconds(clock));
    now.settled = now.untilSettledNs == 0;
    return now;
}

// The stamps once settled: on a file system with a fine clock the few milliseconds until the
// newest write is a tick behind are waited out; on another they are given as they are, unsettled.
std::optional<StampsNow> settledStampsNow(const DataDirectory& dir, const fs::path& vdir) {
    constexpr std::int64_t LONGEST_WAIT_NS = 100'000'000;
    std::optional<StampsNow> now = stampsNow(dir, vdir);
    for (int attempt = 0; attempt < 3 && now && !now->settled && now->untilSettledNs <= LONGEST_WAIT_NS;
         ++attempt) {
        struct timespec pause {
            0, static_cast<long>(now->untilSettledNs)
        };
        ::nanosleep(&pause, nullptr);
        now = stampsNow(dir, vdir);
    }
    return now;
}

// The inode of each vdir file that a state's text names, read straight from it: a link's file
// (its own name, or its UID and .ics) and signature, or a file line's. The views are into the
// text, or into `names` for a name made from a UID.
struct NamedInodes {
    std::deque<std::string> names;
    std::unordered_map<std::string_view, std::string_view> inodes;
};

NamedInodes inodesNamedIn(std::string_view text) {
    NamedInodes named;
    named.inodes.reserve(text.size() / 128);
    sync::forEachNamedFile(text, [&](const sync::NamedFile& f) {
        if (f.signature.empty()) return;  // a file never seen whole
        std::string_view file =
            f.file.empty() ? named.names.emplace_back(std::string(f.uid) + ".ics") : f.file;
        named.inodes[file] = f.signature.substr(f.signature.rfind('-') + 1);
    });
    return named;
}

// Whether the vdir holds just the .ics files named, each with its inode: no other program added,
// removed or replaced one while the run went on. (A name with a byte the state writes escaped
// does not match, and makes the answer no: the next run compares everything.)
bool vdirHoldsJust(const fs::path& vdir, const NamedInodes& named) {
    DIR* stream = ::opendir(vdir.c_str());
    if (stream == nullptr) return false;
    std::size_t seen = 0;
    bool same = true;
    char number[24];
    while (struct dirent* entry = ::readdir(stream)) {
        std::string_view name = entry->d_name;
        if (name.starts_with(".") || !name.ends_with(".ics")) continue;
        auto known = named.inodes.find(name);
        auto [end, error] = std::to_chars(number, number + sizeof number, entry->d_ino);
        if (known == named.inodes.end() || error != std::errc{} ||
            known->second != std::string_view(number, end)) {
            same = false;
            break;
        }
        ++seen;
    }
    ::closedir(stream);
    return same && seen == named.inodes.size();
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    int fd() const { return fd_.get(); }

    // Up to `length` bytes from `offset`; fewer at the end of the file or on a failure.
    std::string read(off_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        std::size_t filled = 0;
        while (filled < length) {
            ssize_t got = ::pread(fd_.get(), bytes.data() + filled, length - filled,
                                  offset + static_cast<off_t>(filled));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }

private:
    OwnedFd fd_;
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

// A vdir file as the last run left it: the state says what it holds, and it is not read.
sync::VdirFile fileAsLeft(const std::string& name, const std::string& signature,
                          const sync::SyncState& last) {
    sync::VdirFile item;
    item.name = name;
    item.signature = signature;
    auto uid = last.otherUids.find(name);
    item.uid = uid != last.otherUids.end() ? uid->second : fs::path(name).stem().string();
    item.series = last.seriesFiles.count(name) > 0;
    return item;
}

// Whether an iCalendar text holds a recurring series, in the window or not.
bool holdsSeries(std::string_view bytes) {
    std::string upper(bytes);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("\nRRULE") != std::string::npos || upper.find("\nRDATE") != std::string::npos;
}

// The vdir as the last run left it, for a vdir directory whose stamp is as it was then: no file
// came, went or was replaced, and none is looked at.
Vdir vdirAsLeft(const sync::SyncState& last) {
    Vdir vdir;
    std::vector<std::pair<std::string, std::string>> files(last.files.begin(), last.files.end());
    std::sort(files.begin(), files.end());
    for (const auto& [name, signature] : files) vdir.files.push_back(fileAsLeft(name, signature, last));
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

SlotRef dayOf(const Date& date) { return {date.year, date.month, date.day, 0}; }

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
    again.files = last->seriesFiles;
    return again;
}

Vdir readVdir(const fs::path& path, const std::optional<sync::SyncState>& last,
              const ical::ImportWindow& window, const SeriesAgain& again) {
    Vdir vdir;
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
            item = fileAsLeft(name, *signature, *last);
        } else {
            item.name = name;
            item.signature = *signature;
            item.read = true;
            item.seriesFrom = dayOf(window.seriesFrom);
            item.seriesTo = dayOf(window.seriesTo);
            std::string bytes = readBytes(file);
            ical::ParsedFile parsed = ical::readEvents(bytes, window);
            item.series = holdsSeries(bytes);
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
                const EventStart& start = o.start;
                std::string prefix = startPrefix(start);
                ical::SlotText text = ical::toSlotText(prefix, o.summary);
                item.placements.push_back(
                    {o.recurrenceId,
                     {o.start.date.year, o.start.date.month, o.start.date.day, ownHalfHour(start)},
                     prefix,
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
    varnolik::SlotRef key{Date{at.year, at.month, at.day}, at.slot};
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
        loadMonth(monthOf(state), book, dir);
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
        SaveOutcome saved = saveMonth(monthOf(state), book, dir);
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
    std::vector<ical::UidRecord> kept;
    for (const ical::UidRecord& p : store.placements) {
        SlotRef at{p.date.year, p.date.month, p.date.day, p.halfHour};
        if (!written.count(at)) kept.push_back(p);
    }
    for (const sync::Link& link : plan.next.links) {
        if (!link.fromVdir || !written.count(link.at) || written.at(link.at) != link.text) continue;
        ical::UidRecord p;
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

// What the run carrying a plan out needs besides.
struct Run {
    const SyncOptions& options;
    const DataDirectory& dir;
    const fs::path& vdirPath;
    const std::string& window;
    std::ostream& err;
    // Both sides' stamps before anything was read, once settled.
    const std::optional<StampsNow>& before;
    std::string_view oldState;  // the state file as it was
};

// The stamps for the state to keep, taken once the run's own writes have settled: only when what
// the run did not write itself is as its start found it, so that no change another program made
// while the run went on is taken for one it saw. The vdir's files are checked by the caller when
// the run wrote some.
std::optional<sync::Stamps> stampsToKeep(const Run& run, const sync::SyncPlan& plan) {
    if (!run.before || !run.before->settled) return std::nullopt;
    std::optional<StampsNow> now = settledStampsNow(run.dir, run.vdirPath);
    if (!now || !now->settled) return std::nullopt;
    if (plan.vdir.empty() && now->stamps.vdir != run.before->stamps.vdir) return std::nullopt;
    std::set<sync::MonthKey> written;
    for (const sync::CalendarWrite& write : plan.calendar) written.insert({write.at.year, write.at.month});
    const std::map<std::string, std::string>& was = run.before->stamps.months;
    std::set<std::string> names;
    for (const auto& [name, stamp] : was) names.insert(name);
    for (const auto& [name, stamp] : now->stamps.months) names.insert(name);
    for (const std::string& name : names) {
        std::optional<Month> ym = monthOfFileName(name);
        if (ym && written.count({ym->year, ym->month})) continue;
        auto a = was.find(name);
        auto b = now->stamps.months.find(name);
        if (a == was.end() || b == now->stamps.months.end() || a->second != b->second) return std::nullopt;
    }
    return now->stamps;
}

// The state file's new text once the plan's state is complete; nothing when it is as it was.
using StateText = std::function<std::optional<std::string>(const sync::SyncState& next)>;

// The guard, the reports, and (but for a dry run) the writes: the vdir first, then the month
// files, then .varnolik.uids, and the state last.
int carryOut(const Run& run, sync::SyncPlan& plan, const Vdir& vdir, const StateText& stateText) {
    std::ostream& err = run.err;
    if (sync::removesTooMuch(plan) && !run.options.force) {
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
        err << (run.options.dryRun ? "would: " : "") << line << "\n";
    }
    if (run.options.dryRun) {
        err << "dry run, nothing written: " << plan.vdir.size() << " changes to the vdir, "
            << plan.calendar.size() << " to the month files\n";
        return plan.partial ? EXIT_PARTIAL : EXIT_DONE;
    }

    // A copy keeps the vdir's version as it was read: it is taken before the same file gets the
    // calendar's text.
    std::map<std::string, std::string> copied;
    for (const sync::VdirWrite& write : plan.vdir) {
        if (write.kind == sync::VdirWrite::Kind::Copy)
            copied[write.uid] = readBytes(run.vdirPath / write.file);
    }
    for (const sync::VdirWrite& write : plan.vdir) {
        fs::path target = run.vdirPath / write.file;
        std::string text;
        switch (write.kind) {
            case sync::VdirWrite::Kind::Own:
                text = ownEvent(write.at, write.uid, write.text);
                break;
            case sync::VdirWrite::Kind::Summary:
                text = withSummary(readBytes(target), write.uid, utf8(write.text));
                break;
            case sync::VdirWrite::Kind::Copy:
                target = run.vdirPath / (write.uid + ".ics");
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
    applyToMonths(run.dir, plan.calendar);
    if (!plan.calendar.empty()) keepUidStoreTrue(run.dir, plan, vdir);
    plan.next.window = run.window;
    plan.next.stamps = stampsToKeep(run, plan);
    std::optional<std::string> state = stateText(plan.next);
    // The run's own writes changed the vdir's stamp: its stamp is kept only if the vdir holds just
    // the files the state names, and the stamp is still the same after that look.
    if (plan.next.stamps && !plan.vdir.empty()) {
        std::string_view text = state ? std::string_view(*state) : run.oldState;
        std::optional<StampsNow> after;
        if (!vdirHoldsJust(run.vdirPath, inodesNamedIn(text)) ||
            !(after = stampsNow(run.dir, run.vdirPath)) || after->stamps.vdir != plan.next.stamps->vdir) {
            plan.next.stamps.reset();
            state = stateText(plan.next);
        }
    }
    if (state) {
        WriteResult written =
            writeDataFile(run.dir, sync::SYNC_STATE_FILE,
                          std::span(reinterpret_cast<const std::uint8_t*>(state->data()), state->size()),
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

// The calendar's own UID for a slot, the attempt-th of them.
std::string slotOwnUid(const std::string& directoryId, const SlotRef& at, int attempt) {
    std::string uid = ical::slotUid(directoryId, varnolik::SlotRef{Date{at.year, at.month, at.day}, at.slot});
    return attempt == 0 ? uid : uid + "-" + std::to_string(attempt + 1);
}

// Every UID a state's text names, in its links and its files' names, read straight from the
// text: the calendar's own UIDs hold no byte that the state writes escaped.
std::unordered_set<std::string_view> uidsNamedIn(std::string_view text) {
    std::unordered_set<std::string_view> uids;
    auto stem = [](std::string_view name) {
        return name.ends_with(".ics") ? name.substr(0, name.size() - 4) : name;
    };
    sync::forEachNamedFile(text, [&](const sync::NamedFile& f) {
        if (!f.uid.empty()) uids.insert(f.uid);
        if (!f.file.empty()) uids.insert(stem(f.file));
    });
    return uids;
}

// The months whose files are not as the stamps of the last run have them.
std::optional<std::set<sync::MonthKey>> changedMonths(const sync::Stamps& left, const sync::Stamps& now) {
    std::set<sync::MonthKey> months;
    auto add = [&](const std::string& name) {
        std::optional<Month> ym = monthOfFileName(name);
        if (ym) months.insert({ym->year, ym->month});
        return ym.has_value();
    };
    for (const auto& [name, stamp] : now.months) {
        auto was = left.months.find(name);
        if ((was == left.months.end() || was->second != stamp) && !add(name)) return std::nullopt;
    }
    for (const auto& [name, stamp] : left.months) {
        if (!now.months.count(name) && !add(name)) return std::nullopt;
    }
    return months;
}

// A run for a vdir whose directory is as the last run left it, and so for changes in the
// calendar alone: only the months whose files changed are read, and only their part of the state
// is read and written; the rest of the state is copied as it was. Nothing when the run has to
// look at everything after all: a part of the state it needs is damaged, or the plan reaches
// beyond those months (a vdir file found rewritten in place, a series).
std::optional<int> syncChangedMonths(const Run& run, std::string_view stateText,
                                     const sync::StateSections& sections,
                                     const std::set<sync::MonthKey>& months) {
    std::optional<sync::SyncState> last = sync::parseSections(sections, months);
    if (!last) return std::nullopt;
    std::set<std::string> seriesFiles;
    for (const sync::Link& link : last->links) {
        if (!last->files.count(link.file)) return std::nullopt;  // a file never seen whole
        if (!link.recurrenceId.empty()) seriesFiles.insert(link.file);
    }
    std::optional<sync::CalendarSlots> calendar = readCalendar(run.dir, run.err, &months);
    if (!calendar) return EXIT_FAILED;
    Vdir vdir = vdirAsLeft(*last);

    std::string directoryId =
        run.options.dryRun ? ical::readDirectoryId(run.dir).value_or("new") : ical::directoryId(run.dir);
    // A UID for a new slot is one that no part of the state names, as in a run over everything.
    std::optional<std::unordered_set<std::string_view>> named;
    auto ownUid = [&](const SlotRef& at, int attempt) {
        if (!named) named = uidsNamedIn(stateText);
        for (int candidate = 0, free = 0;; ++candidate) {
            std::string uid = slotOwnUid(directoryId, at, candidate);
            if (!named->count(uid) && free++ == attempt) return uid;
        }
    };
    sync::SyncPlan plan = sync::planSync(last, *calendar, vdir.files, ownUid);
    if (!plan.calendar.empty() || !writesMeetFilesAsLeft(plan, *last, run.vdirPath)) return std::nullopt;
    for (const sync::Link& link : plan.next.links) {
        if (!months.count({link.at.year, link.at.month})) return std::nullopt;
    }
    for (const sync::VdirWrite& write : plan.vdir) {
        if (seriesFiles.count(write.file)) return std::nullopt;
    }
    // The guard weighs the whole vdir and every link, not only these months'.
    plan.vdirItems = static_cast<int>(sections.files);
    plan.linked = static_cast<int>(sections.links);
    // No series left the vdir: an erased occurrence is kept as it was.
    plan.next.erasedOccurrences.insert(last->erasedOccurrences.begin(), last->erasedOccurrences.end());
    return carryOut(run, plan, vdir, [&](const sync::SyncState& next) -> std::optional<std::string> {
        std::string text = sync::spliceSyncState(sections, *last, next, months);
        if (text == stateText) return std::nullopt;
        return text;
    });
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
    Date today = ical::localToday();
    ical::ImportWindow window;
    window.seriesFrom = addYears(today, -1);
    window.seriesTo = addYears(today, 2);
    const std::string windowNow = windowText(window);
    std::optional<StampsNow> before = settledStampsNow(dir, vdirPath);
    if (before) {
        if (std::optional<sync::StateHead> left = headOfState(dir);
            left && left->window == windowNow && left->stamps == before->stamps) {
            err << (options.dryRun ? "dry run, nothing written: 0 changes to the vdir, 0 to the month files\n"
                                   : "synced: nothing to change\n");
            return EXIT_DONE;
        }
    }
    FileContents saved = readWholeFile(dir, sync::SYNC_STATE_FILE, LARGEST_COMPANION_FILE);
    const std::string_view stateText(reinterpret_cast<const char*>(saved.bytes.data()), saved.bytes.size());
    const Run run{options, dir, vdirPath, windowNow, err, before, stateText};
    if (std::optional<sync::StateSections> sections =
            saved.readable ? sync::splitSyncState(stateText) : std::nullopt;
        sections && sections->stamps && before && sections->window == windowNow &&
        sections->stamps->vdir == before->stamps.vdir) {
        if (std::optional<std::set<sync::MonthKey>> months =
                changedMonths(*sections->stamps, before->stamps)) {
            if (std::optional<int> status = syncChangedMonths(run, stateText, *sections, *months))
                return *status;
        }
    }

    std::optional<sync::SyncState> last;
    if (saved.readable) {
        last = sync::parseSyncState(stateText);
        if (!last)
            err << "varnolik-cli: " << sync::SYNC_STATE_FILE
                << " is damaged: taken as a first run, nothing deleted\n";
    }
    std::optional<sync::CalendarSlots> calendar = readCalendar(dir, err);
    if (!calendar) return EXIT_FAILED;

    const SeriesAgain again = seriesAgain(last, windowNow);
    Vdir vdir = readVdir(vdirPath, last, window, again);
    std::string directoryId =
        options.dryRun ? ical::readDirectoryId(dir).value_or("new") : ical::directoryId(dir);
    auto ownUid = [&](const SlotRef& at, int attempt) { return slotOwnUid(directoryId, at, attempt); };
    sync::SyncPlan plan = sync::planSync(last, *calendar, vdir.files, ownUid);
    return carryOut(run, plan, vdir, [&](const sync::SyncState& next) -> std::optional<std::string> {
        if (last && *last == next) return std::nullopt;
        return sync::formatSyncState(next);
    });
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
