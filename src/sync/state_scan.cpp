// The quick looks at a state's text that need not read it whole: the files it names, and its
// head (the window and the stamps), read line by line as far as they go.
#include <algorithm>

#include "sync/state_fields.h"
#include "sync/sync_state.h"

namespace varnolik::sync {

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
            visit({field(line, 3), field(line, 1), signatureOf(field(line, 11))});
        } else if (line.starts_with("file\t")) {
            visit({field(line, 1), {}, signatureOf(field(line, 2))});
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
