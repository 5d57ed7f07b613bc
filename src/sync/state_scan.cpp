// The quick looks at a state's text that need not read it whole: the files it names, and its
// head (the window and the stamps), read line by line as far as they go.
#include <algorithm>
#include <array>

#include "sync/state_fields.h"
#include "sync/sync_state.h"

namespace varnolik::sync {

void forEachNamedFile(std::string_view text, const std::function<void(const NamedFile&)>& visit) {
    // The first fields of a line, as far as `count` of them; those it lacks are empty.
    std::array<std::string_view, 12> f;
    auto split = [&](std::string_view line, std::size_t count) {
        f.fill({});
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t tab = line.find('\t');
            f[i] = line.substr(0, tab);
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("link\t")) {
            split(line, 12);
            visit({f[3], f[1], f[11]});
        } else if (line.starts_with("file\t")) {
            split(line, 3);
            visit({f[1], {}, f[2]});
        }
    }
}

std::optional<StateHead> parseHead(std::string_view text) {
    std::optional<Window> window;
    std::optional<Stamps> stamps;
    std::size_t start = text.find('\n');
    if (start == std::string_view::npos || text.substr(0, start) != STATE_HEADER) return std::nullopt;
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
