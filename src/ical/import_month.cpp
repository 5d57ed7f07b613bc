// Placing one month's events. A slot that already holds an event's text is its place, so that
// a second import of the same file changes nothing; a slot typed over since an event was placed
// is the user's own and is never taken out.
#include "ical/import_month.h"

#include <dirent.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "appointments/month_file.h"
#include "appointments/placement.h"
#include "calendar/dates.h"

namespace varnolik::ical {

namespace {

// The slot counts its text bytes from 1, the array from 0.
std::array<std::uint8_t, SLOT_TEXT_BYTES> bytesOf(const AppointmentSlot& slot) {
    std::array<std::uint8_t, SLOT_TEXT_BYTES> bytes{};
    for (std::size_t i = 0; i < SLOT_TEXT_BYTES; ++i) bytes[i] = slot.text(i + 1);
    return bytes;
}

// The other entries of the directory whose names equal the month file's without regard to
// case (feb88apt.dat beside FEB88apt.DAT): only one of them is read and written.
std::vector<std::string> otherCases(const DataDirectory& dir, const std::string& used) {
    // A directory that cannot be opened gives an empty list, so the import goes on without the
    // warning about a second file.
    std::vector<std::string> names;
    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr) return names;
    while (dirent* entry = ::readdir(stream)) {
        if (entry->d_name != used && sameNameNoCase(entry->d_name, used)) names.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    // The directory is read in no set order; sorting makes the report line the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The order matters: earlier placements are taken out before any event is placed, so that an
// updated copy can have the slot its old one held, and removals are reported last, when the slots
// filled again have left removed_.
bool MonthImport::place(Month month, const MonthWork& work, AppointmentBook& book) {
    loadMonth(month, book, dir_);
    ledger_.startMonth(month);
    if (!book.loadedFileName.empty()) {
        std::vector<std::string> others = otherCases(dir_, book.loadedFileName);
        if (!others.empty()) {
            std::string list;
            for (const std::string& name : others) list += (list.empty() ? "" : ", ") + name;
            report_.err << "varnolik-cli: " << book.loadedFileName << " and " << list << " both hold "
                        << MONTH_NAMES[static_cast<std::size_t>(month.month)].data() << " " << month.year
                        << "; " << book.loadedFileName << " is used, " << list
                        << (others.size() > 1 ? " are" : " is") << " left as it is\n";
            // The month still comes in from the file used, but the run then ends with status 3 at
            // best.
            report_.partial = true;
        }
    }
    // This comes before any removal or placement, so the ledger's records of the month are not
    // dropped, and the false returned keeps the caller from saving over the file.
    if (book.fileUnreadable) {
        for (const Occurrence* o : work.occurrences)
            report_.notImported(o->start, o->summary,
                                "not imported: " + book.loadedFileName + " cannot be read");
        return false;
    }
    book_ = &book;
    // One MonthImport serves month after month, so the slots freed in the last one must be
    // forgotten here.
    removed_.clear();
    takeOutEarlier(work.removals);
    // Read before placing, because placing takes entries out of removed_. A text taken out and put
    // back in its slot therefore still counts as a change to write.
    bool changed = !removed_.empty();
    // placeOne stands on the left so that it runs for each event; with `changed` first, the events
    // after the first change would be skipped.
    for (const Occurrence* o : work.occurrences) changed = placeOne(*o) || changed;
    reportRemoved();
    return changed;
}

// A record is dropped even when its slot is left alone: a text the user typed over stays in the
// book but is no longer tied to the event.
void MonthImport::takeOutEarlier(const std::vector<std::size_t>& removals) {
    for (std::size_t index : removals) {
        const UidRecord& p = ledger_.stored()[index];
        ledger_.drop(index);
        const AppointmentSlot& slot = slotAt(*book_, p.date.day, p.halfHour);
        // The slot is kept when it is empty, when its bytes differ from those placed, or when
        // other records share it.
        if (!slot.inUse() || bytesOf(slot) != p.text || ledger_.sharedWithOthers(index)) continue;
        eraseSlot(*book_, p.date.day, p.halfHour);
        removed_[SlotRef{p.date, p.halfHour}] = p.text;
    }
}

// True when the book changed.
bool MonthImport::placeOne(const Occurrence& o) {
    SlotText text = toSlotText(startPrefix(o.start), o.summary);
    std::optional<Landing> landing = landingFor(o, text.bytes);
    // landingFor has already reported why the event has no place.
    if (!landing) return false;
    // An event already in its slot is recorded too, so that the ledger learns where it stands even
    // in a month that needs no writing.
    remember(o, landing->halfHour, text.bytes);
    if (landing->already) {
        ++report_.counts.unchanged;
        return false;
    }
    putSlot(*book_, o.start.date.day, landing->halfHour, text.bytes);
    removed_.erase(SlotRef{o.start.date, landing->halfHour});
    reportPlaced(o, *landing, text);
    return true;
}

std::optional<MonthImport::Landing> MonthImport::landingFor(const Occurrence& o, const SlotBytes& bytes) {
    const EventStart& start = o.start;
    const int day = start.date.day;
    // A slot an updated copy of this event was just taken out of, holding this very text, is
    // this event's still.
    DayView view = dayViewOf(*book_, day, bytes);
    // takeOutEarlier has emptied these slots, so the view shows them as free until they are marked
    // here. The bytes must match in full: a changed summary that alters the slot's text leaves the
    // slot free.
    for (const auto& [where, was] : removed_) {
        if (where.date == start.date && was == bytes && view[where.halfHour] == DaySlot::Free)
            view[where.halfHour] = DaySlot::Held;
    }
    Placement placed = placeEvent(start, view);
    Landing landing;
    landing.halfHour = placed.at.halfHour;
    switch (placed.outcome) {
        case Placement::Outcome::OutsideCalendar:
            report_.notImported(start, o.summary, "not imported: its date is not one the calendar has");
            return std::nullopt;
        case Placement::Outcome::DayFull:
            report_.notImported(start, o.summary, "not imported: no slot of the day is free");
            return std::nullopt;
        case Placement::Outcome::Taken: {
            SlotBytes there = bytesOf(slotAt(*book_, day, landing.halfHour));
            if (!rules_.replace) {
                report_.notImported(start, o.summary,
                                    "not imported: " + halfHourClock(landing.halfHour) + " already holds \"" +
                                        slotTextForReport(there) + "\" (--replace overwrites it)");
                return std::nullopt;
            }
            // The old text is kept for the report, since placeOne overwrites the slot before
            // reportPlaced runs.
            landing.replacing = there;
            return landing;
        }
        case Placement::Outcome::Placed:
            break;
    }
    if (placed.found == DaySlot::Holds) {
        landing.already = true;
    } else if (placed.found == DaySlot::Held) {
        // The text goes back where it was, and the event counts as unchanged. For example, a copy
        // whose SEQUENCE went from 1 to 2 with the same start and summary has its slot emptied,
        // marked held and filled again here.
        putSlot(*book_, day, landing.halfHour, bytes);
        removed_.erase(placed.at);
        landing.already = true;
    } else if (auto was = removed_.find(placed.at); ownHalfHour(start) != 0 && was != removed_.end()) {
        // Copied, because placeOne erases the entry before the report is made. An event without a
        // half-hour of its own may be given a freed slot by chance, so it is not reported as an
        // update.
        landing.updating = was->second;
    }
    return landing;
}

void MonthImport::remember(const Occurrence& o, int halfHour, const SlotBytes& bytes) {
    // Without a UID no later copy could be matched to the record.
    if (o.uid.empty()) return;
    UidRecord record;
    record.uid = o.uid;
    // The files' latest version is stored, not this occurrence's own. If a master has SEQUENCE 1
    // and an override 3, the master's record gets 3 as well; stored as 1 with the override outside
    // the window, it would look outdated at the next import of the same file.
    std::optional<EventVersion> version = versions_.latest(o.uid);
    record.version = version ? std::move(*version) : o.version;
    record.date = o.start.date;
    record.halfHour = halfHour;
    record.text = bytes;
    ledger_.add(std::move(record));
}

void MonthImport::reportPlaced(const Occurrence& o, const Landing& landing, const SlotText& text) {
    std::ostream& err = report_.err;
    std::string where = isoDate(o.start.date) + " " + halfHourClock(landing.halfHour);
    if (rules_.dryRun)
        report_.out << "would import " << where << " " << slotTextForReport(text.bytes) << "\n";
    std::string event = whenOf(o.start) + " " + oneLine(o.summary);
    if (landing.replacing) err << event << ": replaced \"" << slotTextForReport(*landing.replacing) << "\"\n";
    if (landing.updating)
        err << event << ": updated, was \"" << slotTextForReport(*landing.updating) << "\"\n";
    // An event adds to one of the two counts, not both; writeMonths sets both back when the month
    // cannot be saved. A changed text also makes the run end with status 3.
    if (text.changed()) {
        err << event << ": imported as \"" << slotTextForReport(text.bytes) << "\" (" << describeLosses(text)
            << ")\n";
        ++report_.counts.changed;
    } else {
        ++report_.counts.imported;
    }
}

void MonthImport::reportRemoved() {
    // What is left here are the slots no event of this month has filled again, such as the old
    // half-hour of an event moved to another time.
    for (const auto& [where, bytes] : removed_) {
        std::string line = isoDate(where.date) + " " + halfHourClock(where.halfHour) + " " +
                           oneLine(slotTextForReport(bytes)) +
                           ": removed, an updated copy of the event replaces it";
        report_.err << line << "\n";
        if (rules_.dryRun) report_.out << "would remove " << line.substr(0, line.find(": removed")) << "\n";
    }
}

}  // namespace varnolik::ical
