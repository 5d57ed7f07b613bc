// The state file, lines of fields split by tabs, with every byte of a name or a slot that could
// break a line or a field written %XX:
//
//     varnolik-sync 4
//     window  19871222-19901222
//     vdir    <stamp>                      the head: the window and the stamps
//     month   Jan88apt.dat  <stamp>
//     rest    <files> <lines> <bytes> <checksum>   files without a link, erased occurrences
//     file    other.ics  <signature> <uid> <1: holds a series>
//     erased  <uid>  <recurrence id>
//     section 1988  1  <lines> <bytes> <checksum>  one month's links, with their files' signatures
//     link    <uid> <recurrence id> <file> 1988 1 15 1 <from vdir> <prefix> <text> <signature>
//     end     <lines before it>
//
// The counts in the rest's and each section's first line let a reader skip the lines of a month
// it does not need; the last line's count makes a file cut short never taken for a whole one. The
// rest's checksum is of the window's line and the rest's lines, a section's of its links: a damage
// that still reads (a flipped digit in a day) makes its section damaged, not another state. The
// stamps need none: one damaged is only one that is not as the file is, and is looked at again.
#include "sync/sync_state.h"

#include <algorithm>

#include "sync/state_fields.h"

namespace varnolik::sync {

namespace {

std::string linkLine(const Link& link, const std::string& signature) {
    // The usual file name, the UID and .ics, is left out.
    std::string file = link.file == link.uid + ".ics" ? std::string() : escaped(link.file);
    std::string line = "link\t";
    line += escaped(link.uid);
    for (const std::string& field : {escaped(link.recurrenceId), file, std::to_string(link.at.date.year),
                                     std::to_string(link.at.date.month), std::to_string(link.at.date.day),
                                     std::to_string(link.at.halfHour), std::string(link.fromVdir ? "1" : "0"),
                                     escaped(link.prefix), escaped(link.text), signature}) {
        line += '\t';
        line += field;
    }
    line += '\n';
    return line;
}

// The signature of a file the state knows, as the state writes it; empty for one never seen whole.
std::string signatureIn(const SyncState& state, const std::string& file) {
    auto found = state.files.find(file);
    return found == state.files.end() ? std::string() : signatureText(found->second);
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
    std::vector<std::pair<std::string_view, const Signature*>> files;
    for (const auto& [file, signature] : state.files) {
        if (!linked.count(file)) files.emplace_back(file, &signature);
    }
    std::sort(files.begin(), files.end());
    Body body;
    for (const auto& [file, signature] : files) {
        auto uid = state.otherUids.find(std::string(file));
        body.text += "file\t" + escaped(file) + '\t' + signatureText(*signature) + '\t' +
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
        body.text += linkLine(link, signatureIn(state, link.file));
        ++body.lines;
    }
    return months;
}

std::string sectionHeader(const Month& key, const Body& body) {
    return "section\t" + std::to_string(key.year) + '\t' + std::to_string(key.month) + '\t' +
           std::to_string(body.lines) + '\t' + std::to_string(body.text.size()) + '\t' +
           checksumText(checksumOf(body.text)) + '\n';
}

// One month's section whole, its first line with it: made anew, or copied from the text read.
struct Section {
    std::string made;
    std::string_view copied;  // empty for one made anew
    std::size_t lines = 0;    // all its lines
};

Section madeSection(const Month& key, const Body& body) {
    return {sectionHeader(key, body) + body.text, {}, body.lines + 1};
}

// The file from its parts: the head, the rest, the months' sections.
StatePieces assemble(const SyncState& head, std::size_t files, const Body& rest,
                     std::vector<Section> months) {
    std::string lead;
    lead.reserve(4096 + rest.text.size());
    lead += STATE_HEADER;
    lead += '\n';
    const std::size_t headStart = lead.size();
    std::size_t lines = 1;
    if (head.window) {
        lead += "window\t" + windowText(*head.window) + '\n';
        ++lines;
    }
    const std::size_t windowEnd = lead.size() - headStart;
    if (head.stamps) {
        lead += "vdir\t" + head.stamps->vdir + '\n';
        ++lines;
        for (const auto& [name, stamp] : head.stamps->months) {
            lead += "month\t" + escaped(name) + '\t' + stamp + '\n';
            ++lines;
        }
    }
    std::uint64_t checksum =
        checksumOf(rest.text, checksumOf(std::string_view(lead).substr(headStart, windowEnd)));
    lead += "rest\t" + std::to_string(files) + '\t' + std::to_string(rest.lines) + '\t' +
            std::to_string(rest.text.size()) + '\t' + checksumText(checksum) + '\n';
    lead += rest.text;
    lines += 1 + rest.lines;
    StatePieces pieces;
    pieces.add(std::move(lead));
    for (Section& section : months) {
        if (section.copied.empty()) {
            pieces.add(std::move(section.made));
        } else {
            pieces.addCopied(section.copied);
        }
        lines += section.lines;
    }
    pieces.add("end\t" + std::to_string(lines) + '\n');
    return pieces;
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
            auto signature = signatureOf(f[2]);
            auto uid = unescaped(f[3]);
            if (!name || !signature || !uid || (f[4] != "0" && f[4] != "1")) return false;
            state.files[*name] = *signature;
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
            (!f[11].empty() && !signatureOf(f[11]))) {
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
            Signature signature = *signatureOf(f[11]);
            auto [known, added] = state.files.try_emplace(link.file, signature);
            if (!added && known->second != signature) return false;
        }
        if (link.uid != stem(link.file)) state.otherUids[link.file] = link.uid;
        if (!link.recurrenceId.empty()) state.seriesFiles.insert(link.file);
        state.links.push_back(std::move(link));
    }
    return !lines.cut();
}

}  // namespace

void StatePieces::add(std::string text) {
    made_.push_back(std::move(text));
    pieces_.push_back(made_.back());
}

std::string StatePieces::joined() const {
    std::size_t size = 0;
    for (std::string_view piece : pieces_) size += piece.size();
    std::string text;
    text.reserve(size);
    for (std::string_view piece : pieces_) text += piece;
    return text;
}

bool StatePieces::operator==(std::string_view text) const {
    std::size_t at = 0;
    for (std::string_view piece : pieces_) {
        if (text.substr(at, piece.size()) != piece) return false;
        at += piece.size();
    }
    return at == text.size();
}

StatePieces syncStatePieces(const SyncState& state) {
    std::vector<Section> months;
    for (const auto& [key, body] : monthBodies(state)) months.push_back(madeSection(key, body));
    return assemble(state, state.files.size(), restBody(state), std::move(months));
}

std::string formatSyncState(const SyncState& state) { return syncStatePieces(state).joined(); }

std::optional<StateSections> splitSyncState(std::string_view text) {
    StateSections sections;
    Lines lines(text);
    std::optional<std::string_view> header = lines.next();
    if (header != STATE_HEADER && header != STATE_HEADER_BEFORE_CHECKSUMS &&
        header != STATE_HEADER_BEFORE_STARTS)
        return std::nullopt;
    sections.checksummed = header == STATE_HEADER;
    // A state of before has no checksum at the end of its rest's and sections' first lines.
    const std::size_t extra = sections.checksummed ? 1 : 0;
    std::string_view windowLine;
    std::size_t seen = 1;
    std::optional<std::string_view> line;
    for (;;) {
        std::size_t lineStart = lines.at();
        line = lines.next();
        if (line && line->starts_with("window\t")) windowLine = text.substr(lineStart, line->size() + 1);
        if (!line) return std::nullopt;
        bool damaged = false;
        if (!readHeadLine(fields(*line), sections.window, sections.stamps, damaged)) break;
        if (damaged) return std::nullopt;
        ++seen;
    }
    std::vector<std::string_view> f = fields(*line);
    if (f[0] != "rest" || f.size() != 4 + extra) return std::nullopt;
    auto files = count(f[1]);
    auto restLines = count(f[2]);
    auto restBytes = count(f[3]);
    if (!files || !restLines || !restBytes) return std::nullopt;
    auto rest = lines.take(*restBytes);
    if (!rest || (!rest->empty() && rest->back() != '\n')) return std::nullopt;
    if (sections.checksummed) sections.restChecksum = f[4];
    sections.windowLine = windowLine;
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
        if (f[0] != "section" || f.size() != 5 + extra) return std::nullopt;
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
    if (header == STATE_HEADER_BEFORE_STARTS) sections.stamps.reset();
    return sections;
}

bool isCurrentState(std::string_view text) {
    return text.size() > STATE_HEADER.size() && text.starts_with(STATE_HEADER) &&
           text[STATE_HEADER.size()] == '\n';
}

namespace {

bool restHolds(const StateSections& sections) {
    return !sections.checksummed ||
           sections.restChecksum == checksumText(checksumOf(sections.rest, checksumOf(sections.windowLine)));
}

// A section whole, its first line with it; its first line was read whole when the text was split.
bool sectionHolds(const StateSections& sections, std::string_view whole) {
    if (!sections.checksummed) return true;
    std::size_t end = whole.find('\n');
    return fields(whole.substr(0, end))[5] == checksumText(checksumOf(whole.substr(end + 1)));
}

}  // namespace

bool checksumsHold(const StateSections& sections) {
    if (!restHolds(sections)) return false;
    for (const auto& [key, whole] : sections.months) {
        if (!sectionHolds(sections, whole)) return false;
    }
    return true;
}

std::optional<SyncState> parseSections(const StateSections& sections, const std::set<Month>& chosen) {
    SyncState state;
    state.window = sections.window;
    state.stamps = sections.stamps;
    if (!restHolds(sections)) return std::nullopt;
    if (!readRest(sections.rest, sections.restLines, state)) return std::nullopt;
    for (const Month& key : chosen) {
        auto found = sections.months.find(key);
        if (found == sections.months.end()) continue;
        std::string_view whole = found->second;
        std::string_view body = whole.substr(whole.find('\n') + 1);
        if (!sectionHolds(sections, whole)) return std::nullopt;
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

StatePieces spliceSyncState(const StateSections& sections, const SyncState& parsed, const SyncState& state,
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
    std::map<Month, Body> bodies = monthBodies(state);
    std::vector<Section> months;
    std::set<Month> keys(chosen.begin(), chosen.end());
    for (const auto& [key, section] : sections.months) keys.insert(key);
    for (const Month& key : keys) {
        if (chosen.count(key)) {
            auto body = bodies.find(key);
            if (body == bodies.end()) continue;  // no links left in that month
            months.push_back(madeSection(key, body->second));
        } else {
            std::string_view whole = sections.months.at(key);
            std::vector<std::string_view> f = fields(whole.substr(0, whole.find('\n')));
            months.push_back({{}, whole, 1 + count(f[3]).value_or(0)});
        }
    }
    std::size_t files = sections.files - parsed.files.size() + state.files.size();
    return assemble(state, files, restBody(state, namedElsewhere), std::move(months));
}

}  // namespace varnolik::sync
