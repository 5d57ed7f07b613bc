// libical's parser fed from bytes: the top-level components a file holds, each one the caller
// frees through Roots, with libical's own warnings kept off standard error while it works.
#pragma once

#include <libical/ical.h>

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

struct Roots {
    std::vector<icalcomponent*> components;
    Roots() = default;
    Roots(const Roots&) = delete;
    Roots& operator=(const Roots&) = delete;
    ~Roots() {
        for (icalcomponent* c : components) icalcomponent_free(c);
    }
};

// Parses the bytes (CRLF or bare LF line ends); what a file cut off inside a component leaves
// is among the roots too. A BEGIN: or END: line with blanks or NULs before it would be folded
// into the line above, losing that component and every one after it: it is read as a line of
// its own, and said in `repaired` ("line 9: ...").
void parseComponents(std::string_view bytes, Roots& roots, std::vector<std::string>* repaired = nullptr);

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
