// The fields of the state file's lines: how a name or a text is escaped, and how a signature,
// a stamp, a window and a number are written and read back.
#include "sync/state_fields.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace varnolik::sync {

namespace {

constexpr const char* HEX = "0123456789abcdef";

// A file's signature, or a stamp: letters, digits and a few marks, no blanks.
bool isSignature(std::string_view text, std::size_t longest = 96) {
    if (text.empty() || text.size() > longest) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

template <typename Number>
std::optional<Number> whole(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::uint64_t checksumOf(std::string_view text, std::uint64_t more) {
    for (unsigned char c : text) more = (more ^ c) * 0x100000001b3u;
    return more;
}

std::string checksumText(std::uint64_t checksum) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(checksum));
    return text;
}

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

// "<size>-<modified>-<changed>-<inode>", each time as <seconds>.<nanoseconds>.
std::string signatureText(const Signature& signature) {
    std::string text = std::to_string(signature.size) + '-' + std::to_string(signature.seconds) + '.' +
                       std::to_string(signature.nanoseconds) + '-';
    if (signature.changeKnown)
        text += std::to_string(signature.changedSeconds) + '.' +
                std::to_string(signature.changedNanoseconds) + '-';
    return text + std::to_string(signature.inode);
}

namespace {

// "<seconds>.<nanoseconds>"
std::optional<std::pair<std::int64_t, std::int64_t>> timeOf(std::string_view time) {
    std::size_t point = time.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    auto seconds = whole<std::int64_t>(time.substr(0, point));
    auto nanoseconds = whole<std::int64_t>(time.substr(point + 1));
    if (!seconds || !nanoseconds || *nanoseconds < 0 || *nanoseconds > 999'999'999) return std::nullopt;
    return std::pair{*seconds, *nanoseconds};
}

}  // namespace

std::optional<Signature> signatureOf(std::string_view text) {
    if (!isSignature(text)) return std::nullopt;
    // Read for every file of the state: its parts are split in place.
    std::array<std::string_view, 4> parts;
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        std::size_t dash = text.find('-', start);
        if (count == parts.size()) return std::nullopt;
        parts[count++] = text.substr(start, dash == std::string_view::npos ? dash : dash - start);
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (count != 3 && count != 4) return std::nullopt;
    auto size = whole<std::uint64_t>(parts.front());
    auto modified = timeOf(parts[1]);
    auto inode = whole<std::uint64_t>(parts[count - 1]);
    if (!size || !modified || !inode) return std::nullopt;
    Signature signature{*size, modified->first, modified->second, *inode};
    signature.changeKnown = count == 4;
    if (signature.changeKnown) {
        auto changed = timeOf(parts[2]);
        if (!changed) return std::nullopt;
        signature.changedSeconds = changed->first;
        signature.changedNanoseconds = changed->second;
    }
    return signature;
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

std::optional<std::size_t> count(std::string_view text) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace varnolik::sync
