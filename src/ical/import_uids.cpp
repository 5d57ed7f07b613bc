/*
 * Turns placement records into lines of text and back, and reads the store from the data
 * directory. Reading goes from readUidStore through parseUidStore to parseLine, which splits a
 * line into fields and checks them; one bad line refuses the whole text. Writing sorts pointers to
 * the records by storeOrder and appends formatUidLine's lines after the header. The two directions
 * must stay in step: a change to what formatUidLine writes needs the same change in parseLine.
 */
#include "ical/import_uids.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace varnolik::ical {

namespace {

// Compared whole on reading, so changing it makes every non-empty store already written read as
// damaged.
constexpr std::string_view HEADER = "varnolik-uids 1";

// Takes both cases, since escapeUid writes capitals and formatUidLine small letters; -1 marks any
// other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escaping blanks and line ends keeps a UID one field on one line, and escaping % itself makes the
// way back unambiguous: "a b%" becomes "a%20b%25".
std::string escapeUid(std::string_view uid) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : uid) {
        // A plain char may be signed, and a byte from 0x80 up would then give a negative index
        // into HEX.
        unsigned char b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && b != '%') {
            out += c;
        } else {
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

std::optional<std::string> unescapeUid(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape cut off by the end of the text, such as "%4", gets -1 for the missing digit
        // and refuses the whole UID.
        int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

// Empty fields are kept, so parseLine meets a stray blank as a wrong count or an empty field. A
// line ending in a blank leaves `at` equal to the size, hence the <= below. The views point into
// `line`.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::size_t blank = line.find(' ', at);
        if (blank == std::string_view::npos) blank = line.size();
        out.push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    return out;
}

std::optional<UidRecord> parseLine(std::string_view line) {
    std::vector<std::string_view> f = fields(line);
    if (f.size() != 6 || f[0].empty()) return std::nullopt;
    UidRecord p;
    std::optional<std::string> uid = unescapeUid(f[0]);
    if (!uid || uid->empty()) return std::nullopt;
    p.uid = *uid;
    // Nine digits at most keep the number under 10^9, which fits in 32 bits.
    if (f[1].empty() || f[1].size() > 9) return std::nullopt;
    for (char c : f[1]) {
        if (c < '0' || c > '9') return std::nullopt;
        p.version.sequence = p.version.sequence * 10 + (c - '0');
    }
    if (f[2] != "-") {
        if (f[2].size() != 15 || f[2][8] != 'T') return std::nullopt;
        p.version.stamp = std::string(f[2]);
    }
    std::optional<Date> date = parseIsoDate(f[3]);
    if (!date) return std::nullopt;
    p.date = *date;
    if (f[4].empty() || f[4].size() > 2) return std::nullopt;
    p.halfHour = 0;
    for (char c : f[4]) {
        if (c < '0' || c > '9') return std::nullopt;
        p.halfHour = p.halfHour * 10 + (c - '0');
    }
    if (p.halfHour < 1 || p.halfHour > 22) return std::nullopt;
    if (f[5].size() != 2 * SLOT_TEXT_BYTES) return std::nullopt;
    // Two digits a byte, the high half first: "4a" gives 4 << 4 | 10 = 74.
    for (std::size_t i = 0; i < SLOT_TEXT_BYTES; ++i) {
        int high = hexValue(f[5][2 * i]);
        int low = hexValue(f[5][2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        p.text[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return p;
}

}  // namespace

std::optional<std::vector<UidRecord>> parseUidStore(std::string_view text, std::string* reason) {
    auto damaged = [&](std::string why) -> std::optional<std::vector<UidRecord>> {
        if (reason != nullptr) *reason = std::move(why);
        return std::nullopt;
    };
    std::vector<UidRecord> out;
    // An empty file says nothing, and loses nothing.
    if (text.empty()) return out;
    std::size_t at = 0;
    for (std::size_t number = 1; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        // formatUidStore ends the last line too with a line end, so a text without one was cut
        // short; it is refused even if the piece left would parse.
        if (end == std::string_view::npos) return damaged("it ends inside line " + std::to_string(number));
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (number == 1) {
            if (line != HEADER) return damaged("its first line is not \"" + std::string(HEADER) + "\"");
            continue;
        }
        std::optional<UidRecord> p = parseLine(line);
        if (!p) return damaged("line " + std::to_string(number) + " does not read as a placement");
        out.push_back(std::move(*p));
    }
    return out;
}

// Look at `readable` before `placements`: the list is empty both when there is no store and when
// reading it failed.
UidStore readUidStore(const DataDirectory& dir) {
    UidStore store;
    std::optional<std::string> found = findFileNoCase(dir, UID_STORE_FILE);
    // The lookup ignores case, but a name that differs in case is not taken as the store: the
    // result is the same as with no file.
    if (!found || *found != UID_STORE_FILE) return store;
    FileContents contents = readWholeFile(dir, *found, LARGEST_COMPANION_FILE);
    if (contents.missing) return store;
    if (!contents.readable) {
        store.readable = false;
        store.reason = "cannot be read" + (contents.reason.empty() ? std::string() : ": " + contents.reason);
        return store;
    }
    std::string why;
    std::optional<std::vector<UidRecord>> placements = parseUidStore(
        std::string_view(reinterpret_cast<const char*>(contents.bytes.data()), contents.bytes.size()), &why);
    if (!placements) {
        store.readable = false;
        store.reason = "is damaged (" + why + "; move it away to go on without it)";
        return store;
    }
    store.placements = std::move(*placements);
    return store;
}

// A strict order, as the sort needs: of two records equal in all three, neither comes first. UIDs
// are compared unescaped.
bool storeOrder(const UidRecord& a, const UidRecord& b) {
    if (a.date != b.date) return a.date < b.date;
    if (a.halfHour != b.halfHour) return a.halfHour < b.halfHour;
    return a.uid < b.uid;
}

std::string_view uidStoreHeader() { return HEADER; }

// Replaces what `line` held, so one buffer can serve for many lines.
void formatUidLine(const UidRecord& p, std::string& line) {
    static constexpr char HEX[] = "0123456789abcdef";
    line = escapeUid(p.uid);
    line += ' ';
    line += std::to_string(p.version.sequence);
    line += ' ';
    line += p.version.stamp.empty() ? std::string_view("-") : std::string_view(p.version.stamp);
    line += ' ';
    line += isoDate(p.date);
    line += ' ';
    line += std::to_string(p.halfHour);
    line += ' ';
    for (std::uint8_t b : p.text) {
        line += HEX[b >> 4];
        line += HEX[b & 15];
    }
    line += '\n';
}

// Only the pointers are sorted; the records stay in place and must live until this returns.
// Records that storeOrder holds equal keep the order they were given in.
std::vector<std::uint8_t> formatUidStore(std::vector<const UidRecord*> sorted) {
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const UidRecord* a, const UidRecord* b) { return storeOrder(*a, *b); });
    // Written straight into the bytes, a line at a time: the store of a large calendar is held
    // once, not as a text and then its copy.
    std::vector<std::uint8_t> out;
    // An estimate: without the UID and the sequence a line takes at most 97 bytes, which leaves 63
    // for those two. Longer lines only make the vector grow.
    out.reserve(HEADER.size() + 1 + sorted.size() * 160);
    auto append = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    append(HEADER);
    out.push_back('\n');
    std::string line;
    for (const UidRecord* p : sorted) {
        formatUidLine(*p, line);
        append(line);
    }
    return out;
}

// Hands pointers to the overload above, so the caller's records are neither copied nor reordered.
std::vector<std::uint8_t> formatUidStore(const std::vector<UidRecord>& placements) {
    std::vector<const UidRecord*> records;
    records.reserve(placements.size());
    for (const UidRecord& p : placements) records.push_back(&p);
    return formatUidStore(std::move(records));
}

}  // namespace varnolik::ical
