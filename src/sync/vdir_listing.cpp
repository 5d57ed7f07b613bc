// The state's files are kept in a table by inode, which is cheap to hash, with their names as
// views into the state's text; the directory is read once and each entry looked up there, so
// nothing is copied for the many files that stayed as they were.
#include "sync/vdir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sync/state_fields.h"
#include "sync/vdir.h"

namespace varnolik::sync {

namespace {

// A file the state names, once for each line that names it (a series' file on many): views into
// the state's text, kept small as there is one for every link.
struct Known {
    std::uint64_t inode = 0;
    const char* nameAt = nullptr;  // its file's name, or its UID when the file is the UID and .ics
    const char* uidAt = nullptr;   // its event's UID; empty for a file line that names none
    std::uint32_t nameLength = 0;
    std::uint32_t uidLength = 0;
    std::int16_t year = 0;  // the month of the link; 0 for a file line
    std::int8_t month = 0;
    bool byUid = false;
    bool listed = false;  // the directory lists its name with its inode

    std::string_view name() const { return {nameAt, nameLength}; }
    std::string_view uid() const { return {uidAt, uidLength}; }
    std::optional<Month> linkMonth() const {
        if (year == 0) return std::nullopt;
        return Month{year, month};
    }
};

bool isName(const Known& known, std::string_view name) {
    if (!known.byUid) return name == known.name();
    return name.size() == known.nameLength + 4 && name.starts_with(known.name()) && name.ends_with(".ics");
}

std::string nameOf(const Known& known) {
    return known.byUid ? std::string(known.name()) + ".ics" : std::string(known.name());
}

}  // namespace

class KnownFiles {
public:
    // False when a line names its file in a way this look cannot follow.
    bool add(const NamedFile& f, std::optional<Month> month) {
        Known known;
        if (month) {
            known.year = static_cast<std::int16_t>(month->year);
            known.month = static_cast<std::int8_t>(month->month);
        }
        known.byUid = f.file.empty();
        std::optional<std::string_view> name = plain(known.byUid ? f.uid : f.file);
        std::optional<std::string_view> uid = plain(f.uid);
        if (!name || name->empty() || !uid) return false;
        known.nameAt = name->data();
        known.nameLength = static_cast<std::uint32_t>(name->size());
        known.uidAt = uid->data();
        known.uidLength = static_cast<std::uint32_t>(uid->size());
        // A signature ends in its file's inode; a file never seen whole has none.
        std::size_t dash = f.signature.rfind('-');
        if (dash == std::string_view::npos) return false;
        std::string_view inode = f.signature.substr(dash + 1);
        auto [end, error] = std::from_chars(inode.data(), inode.data() + inode.size(), known.inode);
        if (error != std::errc{} || end != inode.data() + inode.size() || inode.empty()) return false;
        known_.push_back(known);
        return true;
    }

    void reserve(std::size_t lines) { known_.reserve(lines); }

    void index() {
        slots_ = 16;
        while (slots_ < 2 * known_.size()) slots_ *= 2;
        table_.assign(slots_, EMPTY);
        for (std::uint32_t i = 0; i < known_.size(); ++i) {
            std::size_t at = slotOf(known_[i].inode);
            while (table_[at] != EMPTY) at = (at + 1) & (slots_ - 1);
            table_[at] = i;
        }
    }

    // Marks every line naming the file listed; false when the state names no such file.
    bool see(std::string_view name, std::uint64_t inode) {
        bool found = false;
        for (std::size_t at = slotOf(inode); table_[at] != EMPTY; at = (at + 1) & (slots_ - 1)) {
            Known& known = known_[table_[at]];
            if (known.inode != inode || !isName(known, name)) continue;
            known.listed = true;
            found = true;
        }
        return found;
    }

    const std::vector<Known>& all() const { return known_; }

    bool otherFileHolds(std::string_view uid, std::string_view name) const {
        for (const Known& known : known_) {
            if (known.listed && known.uid() == uid && !isName(known, name)) return true;
        }
        return false;
    }

    std::set<Month> monthsLinking(std::string_view name, std::uint64_t inode) const {
        std::set<Month> months;
        for (std::size_t at = slotOf(inode); table_[at] != EMPTY; at = (at + 1) & (slots_ - 1)) {
            const Known& known = known_[table_[at]];
            if (known.inode == inode && known.year != 0 && isName(known, name))
                months.insert(*known.linkMonth());
        }
        return months;
    }

private:
    // The name as the file has it: most are written as they are, and only those with a byte the
    // state writes escaped are unescaped into storage of their own.
    std::optional<std::string_view> plain(std::string_view text) {
        if (text.find('%') == std::string_view::npos) return text;
        std::optional<std::string> name = unescaped(text);
        if (!name) return std::nullopt;
        return unescapedNames_.emplace_back(std::move(*name));
    }

    std::size_t slotOf(std::uint64_t inode) const {
        return static_cast<std::size_t>((inode * 0x9E3779B97F4A7C15ULL) >> 20) & (slots_ - 1);
    }

    static constexpr std::uint32_t EMPTY = UINT32_MAX;
    std::vector<Known> known_;
    std::deque<std::string> unescapedNames_;
    std::vector<std::uint32_t> table_;  // an index into known_, or EMPTY
    std::size_t slots_ = 0;
};

VdirChanges::VdirChanges() : known_(std::make_unique<KnownFiles>()) {}
VdirChanges::VdirChanges(VdirChanges&&) noexcept = default;
VdirChanges& VdirChanges::operator=(VdirChanges&&) noexcept = default;
VdirChanges::~VdirChanges() = default;

std::set<Month> VdirChanges::monthsLinking(std::string_view name, std::uint64_t inode) const {
    return known_->monthsLinking(name, inode);
}

bool VdirChanges::linkedElsewhere(std::string_view uid, std::string_view name) const {
    return known_->otherFileHolds(uid, name);
}

std::optional<VdirChanges> VdirChanges::since(const std::filesystem::path& vdir,
                                              const StateSections& sections) {
    VdirChanges changes;
    KnownFiles& known = *changes.known_;
    // One for each line; a count a damage made too large is not trusted beyond the text's size.
    std::size_t bytes = sections.rest.size();
    for (const auto& [month, section] : sections.months) bytes += section.size();
    known.reserve(std::min(sections.links + sections.restLines, bytes / 8));
    bool readable = true;
    forEachNamedFile(sections.rest,
                     [&](const NamedFile& f) { readable = readable && known.add(f, std::nullopt); });
    for (const auto& [month, section] : sections.months)
        forEachNamedFile(section, [&](const NamedFile& f) { readable = readable && known.add(f, month); });
    if (!readable) return std::nullopt;
    known.index();

    std::vector<std::string> unknown;  // listed, but not as the state has them
    bool read = forEachVdirFile(vdir, [&](std::string_view name, std::uint64_t inode) {
        if (inode == 0) return;  // no vdir file
        ++changes.files;
        if (!known.see(name, inode)) unknown.emplace_back(name);
    });
    if (!read) return std::nullopt;

    std::set<std::string> missing;
    for (const Known& file : known.all()) {
        if (file.listed) continue;
        missing.insert(nameOf(file));
        if (file.year != 0) changes.linkedMonths.insert(*file.linkMonth());
    }
    // One name the state gives two files for is not a state this look can follow.
    if (!missing.empty()) {
        std::unordered_set<std::string_view> names;
        std::unordered_set<std::string_view> uids;  // of the names that are a UID and .ics
        for (const std::string& name : missing) {
            names.insert(name);
            if (name.ends_with(".ics")) uids.insert(std::string_view(name).substr(0, name.size() - 4));
        }
        for (const Known& file : known.all()) {
            if (file.listed && (file.byUid ? uids : names).count(file.name())) return std::nullopt;
        }
    }
    for (std::string& name : unknown) {
        if (missing.erase(name)) {
            changes.replaced.insert(std::move(name));
        } else {
            changes.added.insert(std::move(name));
        }
    }
    changes.gone = std::move(missing);
    return changes;
}

}  // namespace varnolik::sync
