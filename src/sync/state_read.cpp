// Reading the state file: its sections found without reading their lines, each section's
// checksum checked when it is read, and the lines of the chosen sections made into a state.
#include <algorithm>

#include "sync/state_fields.h"
#include "sync/sync_state.h"

namespace varnolik::sync {

namespace {

// The lines of the rest's body into the state; false when one is not a line it may hold, or
// there are not `expected` of them.
bool readRest(std::string_view body, std::size_t expected, SyncState& state) {
    // The state is filled line by line, so after a false it holds part of the lines; parseSections
    // then drops it whole.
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
            // An empty UID field adds no entry: otherUids is for UIDs that differ from their file
            // name's stem, as readMonth keeps it too.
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
    // Both kinds of line count towards `expected`, the second number on the "rest" line, so a
    // dropped or doubled line is refused even where each line reads well.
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
        // All fields are checked before any is used below, which lets the signature be
        // dereferenced later without another test. The link's own date must lie in the section's
        // month: a link of June under the section of May refuses the state.
        if (!uid || !recurrenceId || !file || !year || !month || !day || !slot || !prefix || !slotText ||
            (f[8] != "0" && f[8] != "1") || Month{*year, *month} != key ||
            (!f[11].empty() && !signatureOf(f[11]))) {
            return false;
        }
        link.uid = std::move(*uid);
        link.recurrenceId = std::move(*recurrenceId);
        // An empty file field stands for the usual name: UID "abc" gives "abc.ics". It is built
        // from link.uid because *uid has already been moved from.
        link.file = file->empty() ? link.uid + ".ics" : std::move(*file);
        link.at = {{*year, *month, *day}, *slot};
        link.fromVdir = f[8] == "1";
        link.prefix = std::move(*prefix);
        link.text = std::move(*slotText);
        if (!f[11].empty()) {
            // The links of a series share one file, and its one signature.
            Signature signature = *signatureOf(f[11]);
            // try_emplace leaves a signature that a "file" line or an earlier link has put there,
            // so that the two can be compared; an assignment would let the later one win
            // unnoticed.
            auto [known, added] = state.files.try_emplace(link.file, signature);
            if (!added && known->second != signature) return false;
        }
        if (link.uid != fileStem(link.file)) state.otherUids[link.file] = link.uid;
        if (!link.recurrenceId.empty()) state.seriesFiles.insert(link.file);
        // Moved last, since the lines above still read the link's file and UID.
        state.links.push_back(std::move(link));
    }
    return !lines.cut();
}

}  // namespace

// Bodies are skipped by the byte counts on their first lines, and no checksum is compared here: a
// result means that the frame fits together, not that the bodies are sound. parseSections and
// checksumsHold look at those.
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
    // Counts the lines before "end", beginning with the header. With two head lines it is 3, a
    // rest of 4 lines makes it 3 + 1 + 4 = 8, a section of 2 links 8 + 1 + 2 = 11, and the "end"
    // line must then say 11.
    std::size_t seen = 1;
    // Declared outside the loop because the line that ends it, the first that is no head line, is
    // the "rest" line read next.
    std::optional<std::string_view> line;
    for (;;) {
        std::size_t lineStart = lines.at();
        line = lines.next();
        // One byte more than the line, to take in its newline: the rest's checksum runs over both.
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
        // Months must rise strictly, so a month that comes twice is refused as well as one out of
        // order; otherwise the second would replace the first in the map.
        if (!sections.months.empty() && !(sections.months.rbegin()->first < key)) return std::nullopt;
        auto body = lines.take(*bytes);
        if (!body || body->empty() || body->back() != '\n') return std::nullopt;
        // Kept from its first line on, because the link count and the checksum there are needed
        // when the section is read.
        sections.months[key] = text.substr(sectionStart, lines.at() - sectionStart);
        sections.links += *links;
        seen += 1 + *links;
    }
    // Here f holds the fields of the "end" line that broke the loop. Text after that line is
    // refused too.
    auto total = count(f[1]);
    if (!total || *total != seen || lines.at() != text.size()) return std::nullopt;
    if (header == STATE_HEADER_BEFORE_STARTS) sections.stamps.reset();
    return sections;
}

bool isCurrentState(std::string_view text) {
    // The size test comes first so that the index is in range; the newline test keeps out a longer
    // header that merely begins like this one.
    return text.size() > STATE_HEADER.size() && text.starts_with(STATE_HEADER) &&
           text[STATE_HEADER.size()] == '\n';
}

namespace {

bool restHolds(const StateSections& sections) {
    // The window line's checksum is passed into that of the rest, so one stored value covers both.
    return !sections.checksummed ||
           sections.restChecksum == checksumText(checksumOf(sections.rest, checksumOf(sections.windowLine)));
}

// A section whole, its first line with it; its first line was read whole when the text was split.
bool sectionHolds(const StateSections& sections, std::string_view whole) {
    if (!sections.checksummed) return true;
    std::size_t end = whole.find('\n');
    // Field 5 is there because splitSyncState asks for six fields when the state is checksummed.
    // The sum covers the body alone, not the first line.
    return fields(whole.substr(0, end))[5] == checksumText(checksumOf(whole.substr(end + 1)));
}

}  // namespace

// Goes over every month without making links of them, whereas parseSections checks the rest and
// the chosen months only.
bool checksumsHold(const StateSections& sections) {
    if (!restHolds(sections)) return false;
    for (const auto& [key, whole] : sections.months) {
        if (!sectionHolds(sections, whole)) return false;
    }
    return true;
}

// The rest is read whatever is chosen, but links come from the chosen months alone, so with fewer
// than all months the result is not a whole state.
std::optional<SyncState> parseSections(const StateSections& sections, const std::set<Month>& chosen) {
    SyncState state;
    state.window = sections.window;
    state.stamps = sections.stamps;
    if (!restHolds(sections)) return std::nullopt;
    if (!readRest(sections.rest, sections.restLines, state)) return std::nullopt;
    for (const Month& key : chosen) {
        auto found = sections.months.find(key);
        // A month without a section has no links, which is no damage.
        if (found == sections.months.end()) continue;
        std::string_view whole = found->second;
        std::string_view body = whole.substr(whole.find('\n') + 1);
        if (!sectionHolds(sections, whole)) return std::nullopt;
        std::size_t before = state.links.size();
        if (!readMonth(body, key, state)) return std::nullopt;
        // The count in the section's first line is the number of its links.
        std::vector<std::string_view> f = fields(whole.substr(0, whole.find('\n')));
        // Links gather over the months, hence the difference: 3 before and 5 after must match a
        // count of 2. A count that cannot be read equals no number and is refused.
        if (count(f[3]) != state.links.size() - before) return std::nullopt;
    }
    return state;
}

// The whole state or nothing: syncEverything takes an empty result as a first run.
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

}  // namespace varnolik::sync
