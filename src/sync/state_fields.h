// The pieces the state file is written and read with: its fields (escaped names and texts,
// signatures, stamps, the window, numbers), its head's lines, and a reader of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/sync_state.h"

namespace varnolik::sync {

inline constexpr std::string_view STATE_HEADER = "varnolik-sync 4";
// A state from before its sections had checksums: read as it was, once, and written back with
// them.
inline constexpr std::string_view STATE_HEADER_BEFORE_CHECKSUMS = "varnolik-sync 3";
// A state from before the calendar's own events were written at their text's start: read whole,
// but its stamps are not trusted, so the next run looks at everything and writes those events
// again at their start.
inline constexpr std::string_view STATE_HEADER_BEFORE_STARTS = "varnolik-sync 2";

// The checksum of a section's text, 16 hex digits (64-bit FNV-1a, which any one changed byte
// changes); `more` goes on from a checksum of what came before.
std::uint64_t checksumOf(std::string_view text, std::uint64_t more = 0xcbf29ce484222325u);
std::string checksumText(std::uint64_t checksum);

// Texts are written as they are, but for the bytes that could break a line or a field (and
// '%' itself), which are written %XX.
std::string escaped(std::string_view text);
std::optional<std::string> unescaped(std::string_view text);

// "<size>-<modified>-<changed>-<inode>", each time as <seconds>.<nanoseconds>; a state of before
// wrote no change time, and its signatures read with changeKnown false.
std::string signatureText(const Signature& signature);
std::optional<Signature> signatureOf(std::string_view text);
// A stamp is kept as the text it was taken as: letters, digits and a few marks, no blanks.
bool isStamp(std::string_view text);

// "YYYYMMDD-YYYYMMDD", two days of the calendar.
std::optional<Window> windowOf(std::string_view text);
std::string windowText(const Window& window);

// A number from low to high, all of the text; a count, any number of digits.
std::optional<int> number(std::string_view text, int low, int high);
std::optional<std::size_t> count(std::string_view text);

// A line's fields, split by tabs.
std::vector<std::string_view> fields(std::string_view line);

// One line of the head, which stands right after the header: the window, then the vdir's stamp,
// then the month files'. False when the line is not one of them, or is out of its place.
bool readHeadLine(const std::vector<std::string_view>& f, std::optional<Window>& window,
                  std::optional<Stamps>& stamps, bool& damaged);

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

// A vdir file's name without its .ics: the UID of the event it is named after.
inline std::string_view fileStem(std::string_view file) {
    return file.ends_with(".ics") ? file.substr(0, file.size() - 4) : file;
}

}  // namespace varnolik::sync
