// The events of an iCalendar file as the calendar can hold them: each VEVENT and each
// occurrence of a recurring one, its start in local time (or its day, for an all-day event),
// with the UID and version an updated copy is recognised by. What cannot be read is kept as a
// problem to report, never guessed at.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appointments/placement.h"
#include "calendar/date.h"

namespace varnolik::ical {

// Later is greater: SEQUENCE first, then DTSTAMP (UTC, as YYYYMMDDTHHMMSS; empty when absent).
struct EventVersion {
    int sequence = 0;
    std::string stamp;
    auto operator<=>(const EventVersion&) const = default;
};

struct Occurrence {
    std::string uid;  // empty when the event has none
    EventVersion version;
    EventStart start;
    std::string summary;        // UTF-8, as the file has it
    bool fromOverride = false;  // an occurrence given by a RECURRENCE-ID of its own
    // Which occurrence of a series this is (its original start, as a number); empty for a
    // single event. A later day of an event over several days is a copy of its first, with an
    // id laterDayId makes.
    std::string recurrenceId;
};

// An event (or an occurrence) that could not come in, with what is known of it.
struct EventProblem {
    std::optional<EventStart> start;
    std::string summary;
    std::string reason;
    std::string uid;
};

// The days whose events come in: a single event's and a series' occurrences'.
struct ImportWindow {
    Date singleFrom{1, 1, 1};
    Date singleTo{9999, 12, 31};
    Date seriesFrom;
    Date seriesTo;
    // The series' days are the default ones rather than days the user gave: a series none of
    // whose occurrences falls in them is reported, with the options that reach it.
    bool seriesByDefault = false;
};

struct ParsedFile {
    bool calendar = false;    // at least one VCALENDAR was read
    bool endsInside = false;  // the file ends before the calendar's END
    std::vector<Occurrence> occurrences;
    std::vector<EventProblem> problems;
    // What came in otherwise than it is written (an event too long to be on each of its days),
    // one line each: reported, with status 3.
    std::vector<EventProblem> notes;
    // Every UID the file has, with the latest version it gives it: an updated copy that no
    // longer places anything (cancelled, or moved out of the window) still counts as newer.
    std::map<std::string, EventVersion> versions;
    // The same, of the events that are not overrides: of two copies of one event in the files,
    // only the later one comes in.
    std::map<std::string, EventVersion> masterVersions;
    // The UIDs of series not expanded whole (refused or cut short, and reported): what they
    // lack is not known to be gone.
    std::set<std::string> cutShort;
    // What libical could not read in the file's structure, or what was read another way than
    // it is written, one line each: reported, and the rest of the file still comes in.
    std::vector<std::string> damage;
};

// A series is expanded at most this far; the rest of it is reported.
inline constexpr std::size_t MAX_OCCURRENCES_PER_SERIES = 5000;

// Where each occurrence and each version read goes as it is read: without one, into the
// ParsedFile's occurrences and versions.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void occurrence(Occurrence o) = 0;
    // `master`: the version is a master's, not an override's.
    virtual void version(const std::string& uid, const EventVersion& version, bool master) = 0;
};

class ByteSource;

// Reads the bytes (CRLF or bare LF line ends). Local time is the process's own (TZ).
ParsedFile readEvents(std::string_view bytes, const ImportWindow& window);
// The same from a source read twice: once for the time zones, then for the events, each one
// parsed and read as it ends, so that no more than one event is held as libical parses it.
// With a sink, the occurrences and versions go there, not into the result.
ParsedFile readEvents(ByteSource& source, const ImportWindow& window, EventSink* sink = nullptr);

}  // namespace varnolik::ical
