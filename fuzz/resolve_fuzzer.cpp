// Any bytes as the two versions of a conflict vdirsyncer hands to resolve (split at the first
// line "=====", or the same bytes twice), and as a vdir file carrying other texts: nothing may
// crash, a merge settled again against either side keeps every text it kept, and no copy, nor
// the file without its other texts, holds the property.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "ical/vdir_conflict.h"

using namespace varnolik::ical;

namespace {

// Says which check failed before it stops the run.
void checkAt(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "resolve_fuzzer.cpp:%d: check failed\n", line);
    std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

// The property as libical writes it: at a line's start, its name followed by ':' or ';'.
std::size_t propertiesIn(std::string_view text) {
    std::size_t n = 0;
    const std::string name = std::string("\n") + OTHER_VERSION_PROPERTY;
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t after = at + name.size();
        if (after < text.size() && (text[after] == ':' || text[after] == ';')) ++n;
    }
    return n;
}

// The copies' UIDs: one for each text kept, however often it is written.
std::set<std::string> copiesOf(std::string_view text) {
    std::set<std::string> uids;
    for (const OtherVersion& other : otherVersions(text)) uids.insert(other.uid);
    return uids;
}

// A text libical may refuse: then it throws, and that is all it may do.
void carried(std::string_view text) {
    try {
        for (const OtherVersion& other : otherVersions(text)) {
            check(!other.uid.empty());
            check(propertiesIn(other.file) == 0);
        }
        check(propertiesIn(withoutOtherVersions(text)) == 0);
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view SPLIT = "\n=====\n";
    std::size_t split = bytes.find(SPLIT);
    std::string_view ours = split == std::string_view::npos ? bytes : bytes.substr(0, split + 1);
    std::string_view theirs = split == std::string_view::npos ? bytes : bytes.substr(split + SPLIT.size());

    carried(ours);
    Resolved resolved = resolveVersions(ours, theirs);
    if (resolved.outcome != Resolved::Outcome::Merged) return 0;
    check(!resolved.text.empty());
    carried(resolved.text);
    // Settled again against either side, the merge keeps every text it kept.
    std::set<std::string> kept = copiesOf(resolved.text);
    for (std::string_view side : {ours, theirs}) {
        // What libical wrote of a damaged file may read back otherwise and be refused: then
        // nothing is written, which loses nothing either.
        Resolved again = resolveVersions(resolved.text, side);
        if (again.outcome != Resolved::Outcome::Merged) continue;
        std::set<std::string> now = copiesOf(again.text);
        check(std::includes(now.begin(), now.end(), kept.begin(), kept.end()));
    }
    return 0;
}
