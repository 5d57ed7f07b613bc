// Feeding libical's parser. It reads a line at a time from a callback; the blanks a SUMMARY
// value begins with are escaped first, as libical would drop them.
#include "ical/ical_parse.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace varnolik::ical {

namespace {

// The parser reads from here, one line at a time; a CR before the LF is dropped and a NUL
// byte, which would end libical's line early, becomes a blank.
struct Feed {
    std::string_view bytes;
    std::size_t at = 0;
};

char* nextLine(char* buffer, size_t size, void* data) {
    Feed& feed = *static_cast<Feed*>(data);
    if (feed.at >= feed.bytes.size() || size < 2) return nullptr;
    std::size_t n = 0;
    while (n + 1 < size && feed.at < feed.bytes.size()) {
        char c = feed.bytes[feed.at++];
        if (c == '\r' && feed.at < feed.bytes.size() && feed.bytes[feed.at] == '\n') continue;
        buffer[n++] = c == '\0' ? ' ' : c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return buffer;
}

// libical drops the blanks a value begins with ("SUMMARY: Dentist" reads as "Dentist"), so a
// slot's text that begins with a blank would not come back as it was written out. It does keep
// an escaped blank, so the blanks at the start of a SUMMARY value are escaped before it parses.
bool beginsComponentLine(std::string_view line) {
    auto startsNoCase = [&](std::string_view word) {
        if (line.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
        return true;
    };
    return startsNoCase("BEGIN:") || startsNoCase("END:");
}

std::string keepLeadingBlanks(std::string_view bytes, std::vector<std::string>* repaired) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 64);
    std::size_t at = 0;
    for (std::size_t number = 1; at < bytes.size(); ++number) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        std::string_view line = bytes.substr(at, end - at);
        at = end;
        std::size_t blanks = 0;
        while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t' || line[blanks] == '\0'))
            ++blanks;
        if (blanks > 0 && beginsComponentLine(line.substr(blanks))) {
            line.remove_prefix(blanks);
            if (repaired != nullptr) {
                std::string shown(line.substr(0, line.find_first_of("\r\n")));
                repaired->push_back("line " + std::to_string(number) + ": blanks before " +
                                    shown.substr(0, 40) + "; read as a line of its own");
            }
        }
        std::size_t name = 0;
        while (name < line.size() && line[name] != ';' && line[name] != ':') ++name;
        bool summary = name == 7;
        for (std::size_t i = 0; summary && i < 7; ++i) summary = (line[i] & ~0x20) == "SUMMARY"[i];
        std::size_t colon = name;
        for (bool quoted = false; summary && colon < line.size(); ++colon) {
            if (line[colon] == '"') quoted = !quoted;
            if (line[colon] == ':' && !quoted) break;
        }
        if (!summary || colon >= line.size()) {
            out += line;
            continue;
        }
        out += line.substr(0, colon + 1);
        std::size_t value = colon + 1;
        for (; value < line.size() && line[value] == ' '; ++value) out += "\\ ";
        out += line.substr(value);
    }
    return out;
}

}  // namespace

QuietStandardError::QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
}

QuietStandardError::~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

void parseComponents(std::string_view input, Roots& roots, std::vector<std::string>* repaired) {
    const std::string bytes = keepLeadingBlanks(input, repaired);
    Feed feed{bytes};
    icalparser* parser = icalparser_new();
    icalparser_set_gen_data(parser, &feed);
    char* line = nullptr;
    do {
        line = icalparser_get_line(parser, nextLine);
        if (icalcomponent* c = icalparser_add_line(parser, line)) roots.components.push_back(c);
        if (line != nullptr) icalmemory_free_buffer(line);
    } while (line != nullptr);
    // What a file cut off inside a component leaves: the parser still owns it (and frees it
    // with itself), so a copy is kept.
    if (icalcomponent* rest = icalparser_clean(parser))
        roots.components.push_back(icalcomponent_new_clone(rest));
    icalparser_free(parser);
}

bool endsInside(icalcomponent* c) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(p);
        if (text != nullptr && std::string_view(text).starts_with("Missing END tag")) return true;
    }
    return false;
}

std::vector<std::string> parseErrors(icalcomponent* c) {
    std::vector<std::string> out;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(p);
        if (text == nullptr || std::string_view(text).starts_with("Missing END tag")) continue;
        icalparameter* type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER);
        if (type == nullptr ||
            icalparameter_get_xlicerrortype(type) != ICAL_XLICERRORTYPE_COMPONENTPARSEERROR)
            continue;
        out.push_back(text);
    }
    for (icalcomponent* inner = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); inner != nullptr;
         inner = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        std::vector<std::string> more = parseErrors(inner);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

namespace {

constexpr std::string_view NO_SUMMARY_VALUE = "No value for SUMMARY property";

}  // namespace

bool hasEmptySummary(icalcomponent* event) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(p);
        if (text != nullptr && std::string_view(text).starts_with(NO_SUMMARY_VALUE)) return true;
    }
    return false;
}

std::optional<std::string> unreadableProperty(icalcomponent* event) {
    static constexpr const char* NEEDED[] = {"DTSTART", "RRULE",    "RDATE",   "EXDATE", "RECURRENCE-ID",
                                             "UID",     "SEQUENCE", "DTSTAMP", "SUMMARY"};
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(p);
        if (text == nullptr) continue;
        std::string_view message(text);
        if (message.starts_with(NO_SUMMARY_VALUE)) continue;
        for (const char* name : NEEDED) {
            if (message.find(std::string(" ") + name + " property") != std::string_view::npos) return name;
        }
    }
    return std::nullopt;
}

}  // namespace varnolik::ical
