// A slot's text here is its 32 bytes with trailing blanks trimmed, code page 437 as the file
// holds it: the plan compares it byte for byte with what the last run left.
#include "sync/calendar_side.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "appointments/agenda.h"
#include "appointments/month_file.h"
#include "files/write_lock.h"
#include "ical/import_uids.h"
#include "sync/stamps.h"

namespace varnolik::sync {

namespace {

std::string trimmed(std::span<const std::uint8_t> text) {
    std::string out(text.begin(), text.end());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            std::min(text.size(), static_cast<std::size_t>(SLOT_TEXT_WIDTH))};
}

}  // namespace

CalendarRead readCalendar(const DataDirectory& dir, const std::set<Month>* only) {
    MonthFilesFound found = monthsWithFiles(dir);
    if (!found.ok)
        return {std::nullopt,
                "varnolik-cli: cannot read the directory " + dir.path.string() + ": " + found.reason,
                {}};
    std::vector<Month> months;
    for (const Month& month : found.months) {
        if (!only || only->count(month)) months.push_back(month);
    }
    // The run rewrites the UID store after the month files: one it cannot read through is found
    // before anything is written.
    if (ical::UidStore store = ical::readUidStore(dir); !store.readable)
        return {
            std::nullopt,
            "varnolik-cli: " + std::string(ical::UID_STORE_FILE) + " " + store.reason + "; nothing synced",
            {}};
    Agenda agenda = readAgenda(dir, months);
    if (!agenda.unreadable.empty())
        return {std::nullopt,
                "varnolik-cli: " + agenda.unreadable.front().fileName + " cannot be read; nothing synced",
                {}};
    CalendarSlots slots;
    for (const SlotEntry& entry : agenda.slots) {
        std::string text = trimmed(entry.text);
        if (!text.empty()) slots[entry.at] = std::move(text);
    }
    std::map<Month, MonthFingerprint> read;
    for (std::size_t i = 0; i < agenda.months.size() && i < agenda.fingerprints.size(); ++i)
        if (agenda.fingerprints[i].there) read[agenda.months[i]] = agenda.fingerprints[i];
    return {std::move(slots), {}, std::move(read)};
}

namespace {

FileWriteLock monthLock(const DataDirectory& dir, Month month, const MonthWriting& writing) {
    FileWriteLock lock = FileWriteLock::take(dir, monthFileName(month), writing.program, writing.lockWait);
    if (!lock.held()) throw std::runtime_error(lock.refusal());
    return lock;
}

bool asRead(const AppointmentBook& book, Month month, const std::map<Month, MonthFingerprint>& read) {
    auto was = read.find(month);
    return fingerprintOf(book) == (was == read.end() ? MonthFingerprint{} : was->second);
}

}  // namespace

std::set<Month> monthsChangedSince(const DataDirectory& dir, const std::set<Month>& months,
                                   const std::map<Month, MonthFingerprint>& read, const MonthWriting& writing,
                                   MonthLocks& held) {
    std::set<Month> changed;
    auto book = std::make_unique<AppointmentBook>();
    // In the order of the months, as every run takes them. Each lock held is an open file, and
    // a month the run holds is one the calendar's save waits for: past the first months, the
    // rest are looked at under a lock let go at once, and looked at again as they are written.
    for (const Month& month : months) {
        FileWriteLock lock = monthLock(dir, month, writing);
        loadMonth(month, *book, dir);
        if (!asRead(*book, month, read)) changed.insert(month);
        if (held.size() < MONTHS_HELD_AT_ONCE) held.emplace(month, std::move(lock));
    }
    return changed;
}

std::set<Month> applyToMonths(const DataDirectory& dir, const std::vector<CalendarWrite>& writes,
                              const std::map<Month, MonthFingerprint>& read, const MonthWriting& writing,
                              MonthLocks& held, std::vector<SavedMonth>& saved) {
    std::set<Month> changed;
    std::map<Month, std::vector<const CalendarWrite*>> byMonth;
    for (const CalendarWrite& write : writes) byMonth[monthOf(write.at.date)].push_back(&write);
    auto loaded = std::make_unique<AppointmentBook>();
    for (const auto& [month, monthWrites] : byMonth) {
        std::optional<FileWriteLock> own;
        if (!held.count(month)) own.emplace(monthLock(dir, month, writing));
        AppointmentBook& book = *loaded;
        loadMonth(month, book, dir);
        if (!asRead(book, month, read)) {
            changed.insert(month);
            continue;
        }
        for (const CalendarWrite* write : monthWrites) {
            if (write->text.empty()) {
                eraseSlot(book, write->at.date.day, write->at.halfHour);
            } else {
                putSlot(book, write->at.date.day, write->at.halfHour, bytesOf(write->text));
            }
        }
        WriteResult result = saveMonth(month, book, dir);
        if (!result.ok) throw std::runtime_error(result.message);
        // Taken before the lock goes: a later save by another program changes the file's inode
        // or times.
        std::string name = findFileNoCase(dir, monthFileName(month)).value_or(monthFileName(month));
        saved.push_back({month, stampNow(dir.path / name)});
    }
    return changed;
}

void keepUidStoreTrue(const DataDirectory& dir, const SyncPlan& plan, const Vdir& vdir) {
    ical::UidStore store = ical::readUidStore(dir);
    if (!store.readable) throw std::runtime_error(std::string(ical::UID_STORE_FILE) + " " + store.reason);
    std::map<SlotRef, std::string> written;
    for (const CalendarWrite& write : plan.calendar) written[write.at] = write.text;
    std::vector<ical::UidRecord> kept;
    for (const ical::UidRecord& p : store.placements) {
        SlotRef at{p.date, p.halfHour};
        if (!written.count(at)) kept.push_back(p);
    }
    for (const Link& link : plan.next.links) {
        if (!link.fromVdir || !written.count(link.at) || written.at(link.at) != link.text) continue;
        ical::UidRecord p;
        p.uid = link.uid;
        if (auto version = vdir.versions.find(link.uid); version != vdir.versions.end())
            p.version = version->second;
        p.date = link.at.date;
        p.halfHour = link.at.halfHour;
        p.text.fill(' ');
        std::copy(link.text.begin(), link.text.end(), p.text.begin());
        kept.push_back(p);
    }
    WriteResult result =
        writeDataFile(dir, ical::UID_STORE_FILE, ical::formatUidStore(kept), LARGEST_COMPANION_FILE);
    if (!result.ok)
        throw std::runtime_error(std::string("Cannot save ") + ical::UID_STORE_FILE + ": " + result.reason);
}

}  // namespace varnolik::sync
