// The three-way comparison of a sync: the state of the last run, the calendar's slots now and
// the vdir's files now give the changes to make on each side. Nothing typed on either side is
// dropped: a change on both sides of one slot keeps the calendar's text in its slot (and sends it
// to the vdir) and puts the other text into a free slot of that day as "Conflict: ...". Pure:
// reading the files and carrying the plan out are the command's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "appointments/placement.h"
#include "sync/sync_state.h"

namespace varnolik::sync {

// Every slot in use now, its text in code page 437 with trailing blanks trimmed.
using CalendarSlots = std::map<SlotRef, std::string>;

// One event, or one occurrence of a series, of a vdir file: the placing rule finds its slot.
struct VdirEvent {
    std::string recurrenceId;  // empty for a single event
    EventStart start;          // local time
    std::string prefix;        // what the placing rule writes before the SUMMARY ("10:15 ", "All day ")
    std::string text;          // the slot's text: prefix and SUMMARY, cut to the slot
    std::string summary;       // the whole SUMMARY, in UTF-8, for the report of a conflict
    std::string losses = {};   // how the slot's text differs from the SUMMARY ("cut to 32 bytes")
};

// The event's own slot: its day and the half-hour its start has of its own (0 when none).
inline SlotRef ownSlot(const VdirEvent& event) { return {event.start.date, ownHalfHour(event.start)}; }

// A version of one of a file's events that vdirsyncer's conflict command (varnolik-cli resolve)
// kept beside the one it chose: the other side's text and start, for a "Conflict: " copy.
struct OtherText {
    std::string uid;  // the copy's UID, the same on every machine that sees this text
    VdirEvent event;  // as the copy's own file would be read
};

struct VdirFile {
    std::string name;
    Signature signature;
    std::string uid;
    // Read only when the file is new or changed since the last run (or there is no state):
    // otherwise the links of the last run say what it holds.
    bool read = false;
    // An unchanged file with a series, read again because the dates series are expanded over
    // have moved on since the last run: its events are only those in the dates that run did
    // not cover, and its problems were said then.
    bool readAgain = false;
    bool series = false;  // it holds a recurring series
    // Its series was not expanded whole (refused or cut short, and reported): an occurrence it
    // did not give is not taken for one gone from the vdir.
    bool cutShort = false;
    // The first and last day its series were expanded over, when read: a linked occurrence on
    // or beyond them is not taken for one gone from the vdir.
    std::optional<Window> expanded;
    std::vector<VdirEvent> events;
    std::vector<OtherText> others;
    std::vector<std::string> problems;  // what in it the calendar cannot hold, one line each
};

struct CalendarWrite {
    SlotRef at;
    std::string text;  // empty: erase the slot
};

struct VdirWrite {
    enum class Kind {
        Own,       // write a new event for a slot typed in the calendar
        Summary,   // change only the SUMMARY of the vdir's event (and its SEQUENCE and stamps)
        Remove,    // remove the file
        Copy,      // keep the vdir's version under a new UID: a conflict with no free slot
        Override,  // give one occurrence of the vdir's series the SUMMARY, as an override
        Other,     // write the other text the vdir's file keeps under `uid` as an event of its own
        Settle,    // drop the other texts the vdir's file keeps: their copies are made
    };
    Kind kind;
    std::string file;               // Own: the file to write; the others: the vdir's file
    std::string uid;                // Own: the event's UID; Copy: the new UID; Other: the copy's UID
    SlotRef at;                     // Own: the slot it stands for; Summary: the slot it comes from
    std::string text;               // Own: the slot's text; Summary: the new SUMMARY
    std::string prefix = {};        // Summary: what the slot holds before the SUMMARY
    std::string recurrenceId = {};  // Override: the occurrence's
};

struct Report {
    SlotRef at;         // at.date.year 0: not about one slot
    std::string text;   // code page 437
    std::string what;   // what was done or not done, in plain words
    std::string whole;  // UTF-8: the whole text where the slot holds it cut
};

struct SyncPlan {
    std::vector<CalendarWrite> calendar;
    std::vector<VdirWrite> vdir;
    std::vector<Report> reports;
    // Something was reported and left as it was (a conflict kept, an event the calendar cannot
    // hold, an occurrence not pushed): the run ends with status 3.
    bool partial = false;
    int removals = 0;    // vdir files (events) the plan removes: erased in the calendar
    int erasures = 0;    // slots the plan erases because their events left the vdir
    int goneEvents = 0;  // events (UIDs) whose files left the vdir, their slots erased
    int heldEvents = 0;  // events (vdir files) both sides held at the last run
    int vdirItems = 0;   // vdir files there are now
    // A vdir file with a moved event that found no room is kept in the state as one to read
    // again, and the stamps of this run are not kept, so that the next run reads it.
    bool lookAgain = false;
    // The state to keep once the plan is carried out. The signatures of the files the plan
    // writes are not known yet: the command adds them as it writes.
    SyncState next;
};

// The UID for the calendar's own event of a slot; a later attempt gives another, for a slot whose
// first UID is taken by an event that moved away from it.
using OwnUid = std::function<std::string(const SlotRef& at, int attempt)>;

SyncPlan planSync(const std::optional<SyncState>& last, const CalendarSlots& calendar,
                  const std::vector<VdirFile>& vdir, const OwnUid& ownUid);

}  // namespace varnolik::sync
