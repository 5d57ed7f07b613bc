// The state file: a first line naming the format, one line per vdir file, per link and per erased
// occurrence, fields split by tabs, every text in hex so that no byte of a name or a slot can
// break a line; a last line counting the lines before it, so a file cut short is never taken
// for a whole one.
#include "sync/sync_state.h"

#include <charconv>

namespace varnolik::sync {

namespace {

constexpr std::string_view HEADER = "varnolik-sync 1";
constexpr const char* HEX = "0123456789abcdef";

std::string hex(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = nibble(text[i]);
        int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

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

}  // namespace

std::string fingerprint(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = HEX[hash & 15];
    return out;
}

std::string formatSyncState(const SyncState& state) {
    std::string out{HEADER};
    out += '\n';
    std::size_t lines = 1;
    for (const auto& [file, print] : state.files) {
        out += "file\t" + hex(file) + '\t' + print + '\n';
        ++lines;
    }
    for (const Link& link : state.links) {
        out += "link\t" + hex(link.uid) + '\t' + hex(link.recurrenceId) + '\t' + hex(link.file) + '\t' +
               std::to_string(link.at.year) + '\t' + std::to_string(link.at.month) + '\t' +
               std::to_string(link.at.day) + '\t' + std::to_string(link.at.slot) + '\t' +
               (link.fromVdir ? "1" : "0") + '\t' + hex(link.prefix) + '\t' + hex(link.text) + '\n';
        ++lines;
    }
    for (const auto& [uid, recurrenceId] : state.erasedOccurrences) {
        out += "erased\t" + hex(uid) + '\t' + hex(recurrenceId) + '\n';
        ++lines;
    }
    out += "end\t" + std::to_string(lines) + '\n';
    return out;
}

std::optional<SyncState> parseSyncState(std::string_view text) {
    SyncState state;
    std::size_t lines = 0;
    bool ended = false;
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
        if (f[0] == "file" && f.size() == 3) {
            auto name = unhex(f[1]);
            if (!name || f[2].size() != 16) return std::nullopt;
            state.files[*name] = std::string(f[2]);
        } else if (f[0] == "link" && f.size() == 11) {
            Link link;
            auto uid = unhex(f[1]);
            auto recurrenceId = unhex(f[2]);
            auto file = unhex(f[3]);
            auto year = number(f[4], 1, 9999);
            auto month = number(f[5], 1, 12);
            auto day = number(f[6], 1, 31);
            auto slot = number(f[7], 1, 22);
            auto prefix = unhex(f[9]);
            auto slotText = unhex(f[10]);
            if (!uid || !recurrenceId || !file || !year || !month || !day || !slot || !prefix || !slotText ||
                (f[8] != "0" && f[8] != "1")) {
                return std::nullopt;
            }
            link.uid = *uid;
            link.recurrenceId = *recurrenceId;
            link.file = *file;
            link.at = {*year, *month, *day, *slot};
            link.fromVdir = f[8] == "1";
            link.prefix = *prefix;
            link.text = *slotText;
            state.links.push_back(std::move(link));
        } else if (f[0] == "erased" && f.size() == 3) {
            auto uid = unhex(f[1]);
            auto recurrenceId = unhex(f[2]);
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

}  // namespace varnolik::sync
