// The state file: a first line naming the format, the stamps, one line per vdir file, per link and
// per erased occurrence, fields split by tabs, with every byte of a name or a slot that could break a line
// or a field written %XX; a last line counting the lines before it, so a file cut short is never
// taken for a whole one.
#include "sync/sync_state.h"

#include <algorithm>
#include <charconv>

namespace varnolik::sync {

namespace {

constexpr std::string_view HEADER = "varnolik-sync 1";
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

// "YYYYMMDD-YYYYMMDD"
bool isWindow(std::string_view text) {
    if (text.size() != 17 || text[8] != '-') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

// One line of the head, which stands right after the header: the window, then the vdir's stamp,
// then the month files'. False when the line is not one of them, or is out of its place.
bool readHeadLine(const std::vector<std::string_view>& f, std::string& window, std::optional<Stamps>& stamps,
                  bool& damaged) {
    if (f[0] == "window" && f.size() == 2 && window.empty() && !stamps) {
        if (!isWindow(f[1])) damaged = true;
        window = std::string(f[1]);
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

}  // namespace

std::string formatSyncState(const SyncState& state) {
    std::string out{HEADER};
    out += '\n';
    std::size_t lines = 1;
    if (!state.window.empty()) {
        out += "window\t" + state.window + '\n';
        ++lines;
    }
    if (state.stamps) {
        out += "vdir\t" + state.stamps->vdir + '\n';
        ++lines;
        for (const auto& [name, stamp] : state.stamps->months) {
            out += "month\t" + escaped(name) + '\t' + stamp + '\n';
            ++lines;
        }
    }
    std::vector<std::pair<std::string, std::string>> files(state.files.begin(), state.files.end());
    std::sort(files.begin(), files.end());
    for (const auto& [file, signature] : files) {
        out += "file\t" + escaped(file) + '\t' + signature + '\n';
        ++lines;
    }
    for (const Link& link : state.links) {
        // The usual file name, the UID and .ics, is left out.
        std::string file = link.file == link.uid + ".ics" ? std::string() : escaped(link.file);
        out += "link\t" + escaped(link.uid) + '\t' + escaped(link.recurrenceId) + '\t' + file + '\t' +
               std::to_string(link.at.year) + '\t' + std::to_string(link.at.month) + '\t' +
               std::to_string(link.at.day) + '\t' + std::to_string(link.at.slot) + '\t' +
               (link.fromVdir ? "1" : "0") + '\t' + escaped(link.prefix) + '\t' + escaped(link.text) + '\n';
        ++lines;
    }
    for (const auto& [uid, recurrenceId] : state.erasedOccurrences) {
        out += "erased\t" + escaped(uid) + '\t' + escaped(recurrenceId) + '\n';
        ++lines;
    }
    out += "end\t" + std::to_string(lines) + '\n';
    return out;
}

std::optional<SyncState> parseSyncState(std::string_view text) {
    SyncState state;
    std::size_t lines = 0;
    bool ended = false;
    bool pastStamps = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;  // cut inside a line
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (ended) return std::nullopt;  // nothing may follow the end line
        if (lines == 0) {
            if (line != HEADER) return std::nullopt;
            ++lines;
            continue;
        }
        std::vector<std::string_view> f = fields(line);
        bool damaged = false;
        if (!pastStamps && readHeadLine(f, state.window, state.stamps, damaged)) {
            if (damaged) return std::nullopt;
            ++lines;
            continue;
        }
        pastStamps = true;
        if (f[0] == "file" && f.size() == 3) {
            auto name = unescaped(f[1]);
            if (!name || !isSignature(f[2])) return std::nullopt;
            state.files[*name] = std::string(f[2]);
        } else if (f[0] == "link" && f.size() == 11) {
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
                (f[8] != "0" && f[8] != "1")) {
                return std::nullopt;
            }
            link.uid = *uid;
            link.recurrenceId = *recurrenceId;
            link.file = file->empty() ? *uid + ".ics" : *file;
            link.at = {*year, *month, *day, *slot};
            link.fromVdir = f[8] == "1";
            link.prefix = *prefix;
            link.text = *slotText;
            state.links.push_back(std::move(link));
        } else if (f[0] == "erased" && f.size() == 3) {
            auto uid = unescaped(f[1]);
            auto recurrenceId = unescaped(f[2]);
            if (!uid || !recurrenceId) return std::nullopt;
            state.erasedOccurrences.insert({*uid, *recurrenceId});
        } else if (f[0] == "end" && f.size() == 2) {
            auto count = number(f[1], 1, 1 << 30);
            if (!count || static_cast<std::size_t>(*count) != lines) return std::nullopt;
            ended = true;
            continue;
        } else {
            return std::nullopt;
        }
        ++lines;
    }
    if (!ended) return std::nullopt;
    return state;
}

std::optional<StateHead> parseHead(std::string_view text) {
    std::string window;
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
