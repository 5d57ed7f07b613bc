// The state file, lines of fields split by tabs, with every byte of a name or a slot that could
// break a line or a field written %XX:
//
//     varnolik-sync 2
//     window  19871222-19901222
//     vdir    <stamp>                      the head: the window and the stamps
//     month   Jan88apt.dat  <stamp>
//     rest    <files> <lines> <bytes>      files without a link, erased occurrences
//     file    other.ics  <signature> <uid> <1: holds a series>
//     erased  <uid>  <recurrence id>
//     section 1988  1  <lines> <bytes>     one month's links, each with its file's signature
//     link    <uid> <recurrence id> <file> 1988 1 15 1 <from vdir> <prefix> <text> <signature>
//     end     <lines before it>
//
// The counts in the rest's and each section's first line let a reader skip the lines of a month
// it does not need; the last line's count makes a file cut short never taken for a whole one.
#include "sync/sync_state.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace varnolik::sync {

namespace {

constexpr std::string_view HEADER = "varnolik-sync 2";
constexpr const char* HEX = "0123456789abcdef";

// Texts are written as they are, but for the bytes that could break a line or a field (and
// '%' itself), which are written %XX.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F) return std::nullopt;
        if (c != '%') {
            out += static_cast<char>(c);
            continue;
        }
        int high = i + 1 < text.size() ? nibble(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? nibble(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A file's signature, or a stamp: letters, digits and a few marks, no blanks.
bool isSignature(std::string_view text, std::size_t longest = 96) {
    if (text.empty() || text.size() > longest) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The inode a signature ends in ("<size>-<seconds>.<nanoseconds>-<inode>").
std::optional<std::uint64_t> inodeOf(std::string_view signature) {
    std::size_t dash = signature.rfind('-');
    if (signature.empty() || dash == std::string_view::npos) return std::nullopt;
    std::string_view digits = signature.substr(dash + 1);
    std::uint64_t inode = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return inode;
}

// A stamp holds two times more than a signature, and a device.
bool isStamp(std::string_view text) { return isSignature(text, 160); }

std::optional<int> number(std::string_view text, int low, int high) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

// "YYYYMMDD-YYYYMMDD", two days of the calendar.
std::optional<Window> windowOf(std::string_view text) {
    if (text.size() != 17 || text[8] != '-') return std::nullopt;
    auto date = [](std::string_view digits) -> std::optional<Date> {
        auto year = number(digits.substr(0, 4), 1, 9999);
        auto month = number(digits.substr(4, 2), 1, 12);
        auto day = number(digits.substr(6, 2), 1, 31);
        if (!year || !month || !day || !isCalendarDate({*year, *month, *day})) return std::nullopt;
        return Date{*year, *month, *day};
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 8 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    }
    std::optional<Date> from = date(text.substr(0, 8));
    std::optional<Date> to = date(text.substr(9));
    if (!from || !to) return std::nullopt;
    return Window{*from, *to};
}

std::string windowText(const Window& window) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%04d%02d%02d", window.from.year, window.from.month,
                  window.from.day, window.to.year, window.to.month, window.to.day);
    return text;
}

// One line of the head, which stands right after the header: the window, then the vdir's stamp,
// then the month files'. False when the line is not one of them, or is out of its place.
bool readHeadLine(const std::vector<std::string_view>& f, std::optional<Window>& window,
                  std::optional<Stamps>& stamps, bool& damaged) {
    if (f[0] == "window" && f.size() == 2 && !window && !stamps) {
        window = windowOf(f[1]);
        if (!window) damaged = true;
        return true;
    }
    if (f[0] == "vdir" && f.size() == 2 && !stamps) {
        if (!isStamp(f[1])) damaged = true;
        stamps = Stamps{std::string(f[1]), {}};
        return true;
    }
    if (f[0] == "month" && f.size() == 3 && stamps) {
        auto name = unescaped(f[1]);
        if (!name || !isStamp(f[2])) damaged = true;
        stamps->months[name.value_or("")] = std::string(f[2]);
        return true;
    }
    return false;
}

std::string linkLine(const Link& link, std::string_view signature) {
    // The usual file name, the UID and .ics, is left out.
    std::string file = link.file == link.uid + ".ics" ? std::string() : escaped(link.file);
    std::string line = "link\t";
    line += escaped(link.uid);
    for (const std::string& field : {escaped(link.recurrenceId), file, std::to_string(link.at.date.year),
                                     std::to_string(link.at.date.month), std::to_string(link.at.date.day),
                                     std::to_string(link.at.halfHour), std::string(link.fromVdir ? "1" : "0"),
                                     escaped(link.prefix), escaped(link.text), std::string(signature)}) {
        line += '\t';
        line += field;
    }
    line += '\n';
    return line;
}

std::string_view signatureOf(const SyncState& state, const std::string& file) {
    auto found = state.files.find(file);
    return found == state.files.end() ? std::string_view() : std::string_view(found->second);
}

// One section's lines, formatted: the body and how many lines it holds.
struct Body {
    std::string text;
    std::size_t lines = 0;
};

std::string_view stem(std::string_view file) {
    return file.ends_with(".ics") ? file.substr(0, file.size() - 4) : file;
}

// The files no link names (nor any of `namedElsewhere`), and the erased occurrences. A link
// gives its file's UID and whether it holds a series; a file line says them itself.
Body restBody(const SyncState& state, const std::set<std::string>& namedElsewhere = {}) {
    std::set<std::string_view> linked(namedElsewhere.begin(), namedElsewhere.end());
    for (const Link& link : state.links) linked.insert(link.file);
    std::vector<std::pair<std::string_view, std::string_view>> files;
    for (const auto& [file, signature] : state.files) {
        if (!linked.count(file)) files.emplace_back(file, signature);
    }
    std::sort(files.begin(), files.end());
    Body body;
    for (const auto& [file, signature] : files) {
        auto uid = state.otherUids.find(std::string(file));
        body.text += "file\t" + escaped(file) + '\t' + std::string(signature) + '\t' +
                     (uid == state.otherUids.end() ? std::string() : escaped(uid->second)) + '\t' +
                     (state.seriesFiles.count(std::string(file)) ? "1" : "0") + '\n';
        ++body.lines;
    }
    for (const auto& [uid, recurrenceId] : state.erasedOccurrences) {
        body.text += "erased\t" + escaped(uid) + '\t' + escaped(recurrenceId) + '\n';
        ++body.lines;
    }
    return body;
}

std::map<Month, Body> monthBodies(const SyncState& state) {
    std::map<Month, Body> months;
    for (const Link& link : state.links) {
        Body& body = months[monthOf(link.at.date)];
        body.text += linkLine(link, signatureOf(state, link.file));
        ++body.lines;
    }
    return months;
}

std::string sectionHeader(const Month& key, const Body& body) {
    return "section\t" + std::to_string(key.year) + '\t' + std::to_string(key.month) + '\t' +
           std::to_string(body.lines) + '\t' + std::to_string(body.text.size()) + '\n';
}

// The file from its parts. `months` gives each month's section whole (its first line with it)
// and how many lines it has in all.
std::string assemble(const SyncState& head, std::size_t files, const Body& rest,
                     const std::vector<std::pair<std::string_view, std::size_t>>& months) {
    std::size_t size = 64 + rest.text.size();
    for (const auto& [text, lines] : months) size += text.size();
    std::string out;
    out.reserve(size + 4096);
    out += HEADER;
    out += '\n';
    std::size_t lines = 1;
    if (head.window) {
        out += "window\t" + windowText(*head.window) + '\n';
        ++lines;
    }
    if (head.stamps) {
        out += "vdir\t" + head.stamps->vdir + '\n';
        ++lines;
        for (const auto& [name, stamp] : head.stamps->months) {
            out += "month\t" + escaped(name) + '\t' + stamp + '\n';
            ++lines;
        }
    }
    out += "rest\t" + std::to_string(files) + '\t' + std::to_string(rest.lines) + '\t' +
           std::to_string(rest.text.size()) + '\n';
    out += rest.text;
    lines += 1 + rest.lines;
    for (const auto& [text, count] : months) {
        out += text;
        lines += count;
    }
    out += "end\t" + std::to_string(lines) + '\n';
    return out;
}

// Reads the text one line at a time.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    // The next line without its end; nothing at the end of the text or in a line cut short.
    std::optional<std::string_view> next() {
        if (at_ >= text_.size()) return std::nullopt;
        std::size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) {
            cut_ = true;
            return std::nullopt;
        }
        std::string_view line = text_.substr(at_, end - at_);
        at_ = end + 1;
        return line;
    }
    bool cut() const { return cut_; }
    std::size_t at() const { return at_; }
    // The next `bytes` bytes, skipped; nothing when the text is shorter.
    std::optional<std::string_view> take(std::size_t bytes) {
        if (text_.size() - at_ < bytes) return std::nullopt;
        std::string_view taken = text_.substr(at_, bytes);
        at_ += bytes;
        return taken;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool cut_ = false;
};

std::optional<std::size_t> count(std::string_view text) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The lines of the rest's body into the state; false when one is not a line it may hold, or
// there are not `expected` of them.
bool readRest(std::string_view body, std::size_t expected, SyncState& state) {
    Lines lines(body);
    std::size_t seen = 0;
    while (std::optional<std::string_view> line = lines.next()) {
        ++seen;
        std::vector<std::string_view> f = fields(*line);
        if (f[0] == "file" && f.size() == 5) {
            auto name = unescaped(f[1]);
            auto uid = unescaped(f[3]);
            if (!name || !isSignature(f[2]) || !uid || (f[4] != "0" && f[4] != "1")) return false;
            state.files[*name] = std::string(f[2]);
            if (!uid->empty()) state.otherUids[*name] = *uid;
            if (f[4] == "1") state.seriesFiles.insert(*name);
        } else if (f[0] == "erased" && f.size() == 3) {
            auto uid = unescaped(f[1]);
            auto recurrenceId = unescaped(f[2]);
            if (!uid || !recurrenceId) return false;
            state.erasedOccurrences.insert({*uid, *recurrenceId});
        } else {
            return false;
        }
    }
    return !lines.cut() && seen == expected;
}

// The links of one month's body into the state, each with its file's signature.
bool readMonth(std::string_view body, const Month& key, SyncState& state) {
    Lines lines(body);
    while (std::optional<std::string_view> line = lines.next()) {
        std::vector<std::string_view> f = fields(*line);
        if (f[0] != "link" || f.size() != 12) return false;
        Link link;
        auto uid = unescaped(f[1]);
        auto recurrenceId = unescaped(f[2]);
        auto file = unescaped(f[3]);
        auto year = number(f[4], 1, 9999);
        auto month = number(f[5], 1, 12);
        auto day = number(f[6], 1, 31);
        auto slot = number(f[7], 1, 22);
        auto prefix = unescaped(f[9]);
        auto slotText = unescaped(f[10]);
        if (!uid || !recurrenceId || !file || !year || !month || !day || !slot || !prefix || !slotText ||
            (f[8] != "0" && f[8] != "1") || Month{*year, *month} != key ||
            (!f[11].empty() && !isSignature(f[11]))) {
            return false;
        }
        link.uid = std::move(*uid);
        link.recurrenceId = std::move(*recurrenceId);
        link.file = file->empty() ? link.uid + ".ics" : std::move(*file);
        link.at = {{*year, *month, *day}, *slot};
        link.fromVdir = f[8] == "1";
        link.prefix = std::move(*prefix);
        link.text = std::move(*slotText);
        if (!f[11].empty()) {
            // The links of a series share one file, and its one signature.
            auto [known, added] = state.files.try_emplace(link.file, f[11]);
            if (!added && known->second != f[11]) return false;
        }
        if (link.uid != stem(link.file)) state.otherUids[link.file] = link.uid;
        if (!link.recurrenceId.empty()) state.seriesFiles.insert(link.file);
        state.links.push_back(std::move(link));
    }
    return !lines.cut();
}

}  // namespace

std::string formatSyncState(const SyncState& state) {
    Body rest = restBody(state);
    std::map<Month, Body> bodies = monthBodies(state);
    std::vector<std::string> sections;
    std::vector<std::pair<std::string_view, std::size_t>> months;
    sections.reserve(bodies.size());
    for (const auto& [key, body] : bodies) {
        sections.push_back(sectionHeader(key, body) + body.text);
        months.emplace_back(sections.back(), body.lines + 1);
    }
    return assemble(state, state.files.size(), rest, months);
}

std::optional<StateSections> splitSyncState(std::string_view text) {
    StateSections sections;
    Lines lines(text);
    if (lines.next() != HEADER) return std::nullopt;
    std::size_t seen = 1;
    std::optional<std::string_view> line;
    for (;;) {
        line = lines.next();
        if (!line) return std::nullopt;
        bool damaged = false;
        if (!readHeadLine(fields(*line), sections.window, sections.stamps, damaged)) break;
        if (damaged) return std::nullopt;
        ++seen;
    }
    std::vector<std::string_view> f = fields(*line);
    if (f[0] != "rest" || f.size() != 4) return std::nullopt;
    auto files = count(f[1]);
    auto restLines = count(f[2]);
    auto restBytes = count(f[3]);
    if (!files || !restLines || !restBytes) return std::nullopt;
    auto rest = lines.take(*restBytes);
    if (!rest || (!rest->empty() && rest->back() != '\n')) return std::nullopt;
    sections.rest = *rest;
    sections.restLines = *restLines;
    sections.files = *files;
    seen += 1 + *restLines;
    for (;;) {
        std::size_t sectionStart = lines.at();
        line = lines.next();
        if (!line) return std::nullopt;
        f = fields(*line);
        if (f[0] == "end" && f.size() == 2) break;
        if (f[0] != "section" || f.size() != 5) return std::nullopt;
        auto year = number(f[1], 1, 9999);
        auto month = number(f[2], 1, 12);
        auto links = count(f[3]);
        auto bytes = count(f[4]);
        if (!year || !month || !links || !bytes || *links == 0) return std::nullopt;
        Month key{*year, *month};
        if (!sections.months.empty() && !(sections.months.rbegin()->first < key)) return std::nullopt;
        auto body = lines.take(*bytes);
        if (!body || body->empty() || body->back() != '\n') return std::nullopt;
        sections.months[key] = text.substr(sectionStart, lines.at() - sectionStart);
        sections.links += *links;
        seen += 1 + *links;
    }
    auto total = count(f[1]);
    if (!total || *total != seen || lines.at() != text.size()) return std::nullopt;
    return sections;
}

std::optional<SyncState> parseSections(const StateSections& sections, const std::set<Month>& chosen) {
    SyncState state;
    state.window = sections.window;
    state.stamps = sections.stamps;
    if (!readRest(sections.rest, sections.restLines, state)) return std::nullopt;
    for (const Month& key : chosen) {
        auto found = sections.months.find(key);
        if (found == sections.months.end()) continue;
        std::string_view whole = found->second;
        std::string_view body = whole.substr(whole.find('\n') + 1);
        std::size_t before = state.links.size();
        if (!readMonth(body, key, state)) return std::nullopt;
        // The count in the section's first line is the number of its links.
        std::vector<std::string_view> f = fields(whole.substr(0, whole.find('\n')));
        if (count(f[3]) != state.links.size() - before) return std::nullopt;
    }
    return state;
}

std::optional<SyncState> parseSyncState(std::string_view text) {
    std::optional<StateSections> sections = splitSyncState(text);
    if (!sections) return std::nullopt;
    std::set<Month> all;
    for (const auto& [key, section] : sections->months) all.insert(key);
    std::optional<SyncState> state = parseSections(*sections, all);
    if (!state) return std::nullopt;
    // A rest that counts other files than the state has is not one this program wrote.
    if (state->files.size() != sections->files) return std::nullopt;
    return state;
}

std::string spliceSyncState(const StateSections& sections, const SyncState& parsed, const SyncState& state,
                            const std::set<Month>& chosen) {
    // A file the chosen months no longer link may still be linked from a month copied as it was
    // (a series): it stays out of the rest, as in the whole state.
    std::set<std::string> unlinked;
    for (const Link& link : parsed.links) {
        if (state.files.count(link.file)) unlinked.insert(link.file);
    }
    for (const Link& link : state.links) unlinked.erase(link.file);
    std::set<std::string> namedElsewhere;
    if (!unlinked.empty()) {
        for (const auto& [key, whole] : sections.months) {
            if (chosen.count(key)) continue;
            Lines lines(whole);
            lines.next();  // the section's first line
            while (std::optional<std::string_view> line = lines.next()) {
                std::vector<std::string_view> f = fields(*line);
                if (f.size() != 12) continue;
                std::optional<std::string> file = unescaped(f[3]);
                std::optional<std::string> uid = unescaped(f[1]);
                if (!file || !uid) continue;
                std::string name = file->empty() ? *uid + ".ics" : *file;
                if (unlinked.count(name)) namedElsewhere.insert(name);
            }
        }
    }
    Body rest = restBody(state, namedElsewhere);
    std::map<Month, Body> bodies = monthBodies(state);
    std::vector<std::string> written;
    written.reserve(bodies.size());
    std::vector<std::pair<std::string_view, std::size_t>> months;
    std::set<Month> keys(chosen.begin(), chosen.end());
    for (const auto& [key, section] : sections.months) keys.insert(key);
    for (const Month& key : keys) {
        if (chosen.count(key)) {
            auto body = bodies.find(key);
            if (body == bodies.end()) continue;  // no links left in that month
            written.push_back(sectionHeader(key, body->second) + body->second.text);
            months.emplace_back(written.back(), body->second.lines + 1);
        } else {
            std::string_view whole = sections.months.at(key);
            std::vector<std::string_view> f = fields(whole.substr(0, whole.find('\n')));
            months.emplace_back(whole, 1 + count(f[3]).value_or(0));
        }
    }
    std::size_t files = sections.files - parsed.files.size() + state.files.size();
    return assemble(state, files, rest, months);
}

void forEachNamedFile(std::string_view text, const std::function<void(const NamedFile&)>& visit) {
    // The n-th field of a line, counted from 0.
    auto field = [](std::string_view line, int n) {
        for (int i = 0; i < n; ++i) line.remove_prefix(std::min(line.size(), line.find('\t') + 1));
        return line.substr(0, line.find('\t'));
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("link\t")) {
            std::string_view signature = field(line, 11);
            visit({field(line, 3), field(line, 1), signature, inodeOf(signature)});
        } else if (line.starts_with("file\t")) {
            std::string_view signature = field(line, 2);
            visit({field(line, 1), {}, signature, inodeOf(signature)});
        }
    }
}

std::optional<StateHead> parseHead(std::string_view text) {
    std::optional<Window> window;
    std::optional<Stamps> stamps;
    std::size_t start = text.find('\n');
    if (start == std::string_view::npos || text.substr(0, start) != HEADER) return std::nullopt;
    ++start;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;  // the rest is not here yet
        bool damaged = false;
        if (!readHeadLine(fields(text.substr(start, end - start)), window, stamps, damaged)) {
            if (!stamps) return std::nullopt;
            return StateHead{std::move(window), std::move(*stamps)};
        }
        if (damaged) return std::nullopt;
        start = end + 1;
    }
}

}  // namespace varnolik::sync
