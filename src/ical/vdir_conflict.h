// A conflict vdirsyncer finds (the vdir and the server both changed one event) settled so that
// neither text is lost: the server's event, with its place, notes and alarms, takes the vdir's
// SUMMARY and times, and keeps the server's own SUMMARY and times in a property of ours,
// X-VARNOLIK-OTHER, until the next sync makes a "Conflict: " copy of them and drops it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnolik::ical {

// Its value: the other version's SUMMARY, DTSTART and DTEND (or DURATION) as content lines,
// unfolded, one a line.
inline constexpr const char* OTHER_VERSION_PROPERTY = "X-VARNOLIK-OTHER";

struct Resolved {
    enum class Outcome {
        Merged,   // `text` is the event for both sides
        Same,     // the two texts are the same: nothing to keep, nothing to write
        Refused,  // `reason` says why; nothing to write
    };
    Outcome outcome = Outcome::Refused;
    std::string text;
    std::string reason;
    int kept = 0;  // Merged: the events (or occurrences) whose other SUMMARY and times were kept
};

// `ours` is the vdir's file, `theirs` the server's. Each event of theirs, matched to ours by UID
// and RECURRENCE-ID, takes our SUMMARY and times when they differ, its own going into the
// property; an occurrence only ours has is added, one only theirs has stays, and a property
// either side already carries stays. A series' own times stay the server's: the calendar never
// moves a whole series, so only its SUMMARY is taken from ours. Both texts must each be one
// calendar of events of one and the same UID.
Resolved resolveVersions(std::string_view ours, std::string_view theirs);

struct OtherVersion {
    std::string uid;   // the copy's UID: the event's UID and the other text, hashed
    std::string file;  // a whole calendar: the copy as a single event of its own
};

// The other versions the file's events carry, each as the event it would have been (the same
// place, notes and alarms) with the other SUMMARY and times, outside any series and without the
// property. Throws when the text cannot be read.
std::vector<OtherVersion> otherVersions(std::string_view bytes);
// The file with none of the property. Throws when the text cannot be read.
std::string withoutOtherVersions(std::string_view bytes);
// Whether the text may carry the property: a quick look before it is read.
bool mayCarryOtherVersions(std::string_view bytes);

}  // namespace varnolik::ical
