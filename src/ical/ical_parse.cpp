// Feeding libical's parser. It reads a line at a time from a callback; the blanks a SUMMARY
// value begins with are escaped first, as libical would drop them. A calendar's components
// are parsed one at a time, each by a parser of its own, so that the tree of a whole file is
// never held.
#include "ical/ical_parse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace varnolik::ical {

namespace {

bool startsNoCase(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    return true;
}

bool beginsComponentLine(std::string_view line) {
    return startsNoCase(line, "BEGIN:") || startsNoCase(line, "END:");
}

// One line of the file as the parser is to read it. libical drops the blanks a value begins
// with ("SUMMARY: Dentist" reads as "Dentist"), so a slot's text that begins with a blank would
// not come back as it was written out. It does keep an escaped blank, so the blanks at the
// start of a SUMMARY value are escaped before it parses.
void keepLeadingBlanks(std::string_view line, std::size_t number, std::string& out,
                       std::vector<std::string>* repaired) {
    out.clear();
    std::size_t blanks = 0;
    while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t' || line[blanks] == '\0'))
        ++blanks;
    if (blanks > 0 && beginsComponentLine(line.substr(blanks))) {
        line.remove_prefix(blanks);
        if (repaired != nullptr) {
            std::string shown(line.substr(0, line.find_first_of("\r\n")));
            std::string said = "line ";
            said += std::to_string(number);
            said += ": blanks before ";
            said += shown.substr(0, 40);
            said += "; read as a line of its own";
            repaired->push_back(std::move(said));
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
        return;
    }
    out += line.substr(0, colon + 1);
    std::size_t value = colon + 1;
    for (; value < line.size() && line[value] == ' '; ++value) out += "\\ ";
    out += line.substr(value);
}

// The parser reads from here, one line at a time; a CR before the LF is dropped and a NUL
// byte, which would end libical's line early, becomes a blank. The source is read a buffer at
// a time, so that no more than a line of it is held.
class Feed {
public:
    Feed(ByteSource& source, std::vector<std::string>* repaired) : source_(source), repaired_(repaired) {}

    char* next(char* buffer, std::size_t size) {
        if (size < 2 || (at_ >= line_.size() && !nextLine())) return nullptr;
        std::size_t n = 0;
        while (n + 1 < size && at_ < line_.size()) {
            char c = line_[at_++];
            if (c == '\r' && at_ < line_.size() && line_[at_] == '\n') continue;
            buffer[n++] = c == '\0' ? ' ' : c;
            if (c == '\n') break;
        }
        buffer[n] = '\0';
        return buffer;
    }

private:
    // The next line of the source, to its LF or the end, as the parser is to read it.
    bool nextLine() {
        raw_.clear();
        for (;;) {
            if (begin_ == end_ && !fill()) break;
            const char* from = chunk_.data() + begin_;
            const void* lf = std::memchr(from, '\n', end_ - begin_);
            std::size_t take = lf != nullptr ? static_cast<const char*>(lf) - from + 1 : end_ - begin_;
            raw_.append(from, take);
            begin_ += take;
            if (lf != nullptr) break;
        }
        if (raw_.empty()) return false;
        std::string_view line = raw_;
        // A byte order mark is no part of the text.
        if (number_ == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        keepLeadingBlanks(line, ++number_, line_, repaired_);
        at_ = 0;
        return !line_.empty() || nextLine();
    }

    bool fill() {
        if (done_) return false;
        begin_ = 0;
        end_ = source_.read(chunk_.data(), chunk_.size());
        done_ = end_ == 0;
        return !done_;
    }

    ByteSource& source_;
    std::vector<std::string>* repaired_;
    std::array<char, 65536> chunk_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool done_ = false;
    std::string raw_;
    std::string line_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
};

char* nextLine(char* buffer, size_t size, void* data) { return static_cast<Feed*>(data)->next(buffer, size); }

// The name a line begins with, as libical's parser finds it: up to the first ';' or ':' that is
// neither quoted nor escaped (the first byte is never taken as either), trailing blanks cut.
std::string_view propertyName(const char* line) {
    std::string_view text(line);
    bool quoted = false;
    std::size_t end = std::string_view::npos;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i - 1] == '\\') continue;
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && (text[i] == ';' || text[i] == ':')) {
            end = i;
            break;
        }
    }
    if (end == std::string_view::npos) return {};
    std::string_view name = text.substr(0, end);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    return name;
}

bool sameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsNoCase(a, b); }

bool isBlankLine(const char* line) {
    for (; *line != '\0'; ++line)
        if (*line != ' ' && *line != '\n' && *line != '\t') return false;
    return true;
}

// A BEGIN or END line, as the parser takes one.
bool isBegin(const char* line) { return !isBlankLine(line) && sameNoCase(propertyName(line), "BEGIN"); }
bool isEnd(const char* line) { return !isBlankLine(line) && sameNoCase(propertyName(line), "END"); }

struct Parser {
    icalparser* parser = icalparser_new();
    Parser() = default;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser() { icalparser_free(parser); }

    icalcomponent* add(char* line) const { return icalparser_add_line(parser, line); }
    // What is still open at the end, closed and marked as missing its END; the parser owns
    // what it gives back, so a copy is taken.
    icalcomponent* rest() const {
        icalcomponent* rest = icalparser_clean(parser);
        return rest != nullptr ? icalcomponent_new_clone(rest) : nullptr;
    }
};

// The kind of component a BEGIN line starts, as the parser makes it (the plain lines of the
// usual kinds are known without it).
icalcomponent_kind kindBegun(char* line) {
    std::string_view text(line);
    if (text == "BEGIN:VEVENT") return ICAL_VEVENT_COMPONENT;
    if (text == "BEGIN:VCALENDAR") return ICAL_VCALENDAR_COMPONENT;
    Parser one;
    one.add(line);
    icalcomponent* c = icalparser_clean(one.parser);
    return c != nullptr ? icalcomponent_isa(c) : ICAL_NO_COMPONENT;
}

// An event of a calendar read by a pass that looks only at overrides: its lines are kept until
// its END, and parsed only when one of them is a RECURRENCE-ID.
struct SkimmedEvent {
    std::string lines;  // each one ended by a NUL
    int depth = 1;
    void keep(const char* line) { lines.append(line, std::strlen(line) + 1); }
};

void hand(icalcomponent* c, bool kept) {
    if (!kept) icalcomponent_free(c);
}

}  // namespace

std::size_t StringSource::read(char* into, std::size_t size) {
    std::size_t take = std::min(size, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, take);
    at_ += take;
    return take;
}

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

void walkComponents(ByteSource& source, ComponentSink& sink, std::vector<std::string>* repaired) {
    Feed feed(source, repaired);
    Parser top;
    icalparser_set_gen_data(top.parser, &feed);
    // Outside any component, inside a VCALENDAR (whose components are parsed one at a time, by
    // a parser of their own), or inside another top-level component (parsed whole).
    enum class Where { Outside, InCalendar, InOther } where = Where::Outside;
    std::unique_ptr<Parser> inner;
    std::optional<SkimmedEvent> skimmed;
    while (char* line = icalparser_get_line(top.parser, nextLine)) {
        if (skimmed) {
            if (isBegin(line)) ++skimmed->depth;
            if (isEnd(line)) --skimmed->depth;
            skimmed->keep(line);
            if (sameNoCase(propertyName(line), "RECURRENCE-ID") && skimmed->depth > 0) {
                // An override: parsed after all, from the lines kept so far.
                inner = std::make_unique<Parser>();
                for (std::size_t at = 0; at < skimmed->lines.size();
                     at += std::strlen(&skimmed->lines[at]) + 1)
                    inner->add(&skimmed->lines[at]);
                skimmed.reset();
            } else if (skimmed->depth == 0) {
                skimmed.reset();
            }
        } else if (inner) {
            if (icalcomponent* c = inner->add(line)) {
                hand(c, sink.inCalendar(c));
                inner.reset();
            }
        } else if (where == Where::InCalendar && isBegin(line)) {
            if (sink.overridesOnly() && kindBegun(line) == ICAL_VEVENT_COMPONENT) {
                skimmed.emplace();
                skimmed->keep(line);
            } else {
                inner = std::make_unique<Parser>();
                inner->add(line);
            }
        } else {
            if (where == Where::Outside && isBegin(line))
                where = kindBegun(line) == ICAL_VCALENDAR_COMPONENT ? Where::InCalendar : Where::InOther;
            if (icalcomponent* c = top.add(line)) {
                where = Where::Outside;
                hand(c, sink.topLevel(c));
            }
        }
        icalmemory_free_buffer(line);
    }
    // What a file cut off inside a component leaves.
    if (inner) {
        if (icalcomponent* rest = inner->rest()) hand(rest, sink.inCalendar(rest));
    }
    if (icalcomponent* rest = top.rest()) hand(rest, sink.topLevel(rest));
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
