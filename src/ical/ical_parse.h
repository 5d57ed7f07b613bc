// libical's parser fed from bytes a line at a time: the components a file holds handed on as
// each ends, with libical's own warnings kept off standard error while it works.
#pragma once

#include <libical/ical.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolik::ical {

// libical prints its parser's warnings ("Encountered END before BEGIN") to standard error
// itself; in between the report's lines they would only confuse, and what they are about is
// reported in words of our own. Standard error goes to /dev/null while one of these lives.
class QuietStandardError {
public:
    QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
    ~QuietStandardError();

private:
    int saved_ = -1;
};

// Where the parser's bytes come from, read from the start in one pass or more.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes into `into`; 0 at the end (or once the source cannot be read).
    virtual std::size_t read(char* into, std::size_t size) = 0;
    // Back to the first byte for another pass; false when that cannot be.
    virtual bool rewind() = 0;
};

class StringSource : public ByteSource {
public:
    explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* into, std::size_t size) override;
    bool rewind() override {
        at_ = 0;
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// What the walk over a file hands on, each component as it ends, in the order the file has
// them. The components of a VCALENDAR come one at a time, and the calendar itself, without
// them, at its END: only one of its events is held at a time, however many the calendar has.
// Any other top-level component comes whole. A component given to a call is freed after it
// unless the call returns true: it is then the callee's to free.
class ComponentSink {
public:
    virtual ~ComponentSink() = default;
    // A component of the calendar being read.
    virtual bool inCalendar(icalcomponent* component) = 0;
    // A calendar without its components, or any other top-level component.
    virtual bool topLevel(icalcomponent* component) = 0;
    // A pass that looks only at the overrides of a series (events with a RECURRENCE-ID) and at
    // everything but events: an event without a RECURRENCE-ID line is skipped unparsed.
    virtual bool overridesOnly() const { return false; }
};

// Walks the bytes (CRLF or bare LF line ends; a byte order mark before them is skipped); what a
// file cut off inside a component leaves comes last, marked by libical as missing its END. A
// BEGIN: or END: line with blanks or NULs before it would be folded into the line above, losing
// that component and every one after it: it is read as a line of its own, and said in
// `repaired` ("line 9: ...").
void walkComponents(ByteSource& source, ComponentSink& sink, std::vector<std::string>* repaired = nullptr);

// What libical marked as a parse error in the component and those inside it (X-LIC-ERROR of
// the parser's own kinds), other than a missing END, one line each.
std::vector<std::string> parseErrors(icalcomponent* c);

// Whether libical found the component's END missing.
bool endsInside(icalcomponent* c);

// Whether the event has a SUMMARY with no value ("SUMMARY:"), which libical drops as unreadable:
// a slot in use that holds only blanks is written so.
bool hasEmptySummary(icalcomponent* event);

// The name of a property this import needs that libical could not read, if any.
std::optional<std::string> unreadableProperty(icalcomponent* event);

}  // namespace varnolik::ical
