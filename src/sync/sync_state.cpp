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
