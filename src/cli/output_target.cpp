// The -o target check. The path is followed as the writer will follow it (each symbolic link of
// the last name, then the directory it stands in), and that directory is the data directory when
// it is the same directory on disk, however it was reached.
#include "cli/output_target.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "appointments/month_file.h"
#include "notepad/note_pad.h"

namespace varnolik::cli {

namespace {

namespace fs = std::filesystem;

bool sameDirectory(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool sameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The file the writer would change: the target with the symbolic links of its last name followed
// (a dangling one too, since writing through it makes its target).
fs::path followed(fs::path path) {
    std::error_code error;
    for (int hops = 0; hops < 40 && fs::is_symlink(path, error); ++hops) {
        fs::path next = fs::read_symlink(path, error);
        if (error) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

}  // namespace

bool isStandardOutput(const std::string& target) { return target == "-"; }

std::string ownFileOfDataDirectory(const std::string& target, const DataDirectory& dir) {
    fs::path file = followed(fs::path(target));
    fs::path parent = file.parent_path();
    if (parent.empty()) parent = ".";
    if (!sameDirectory(parent, dir.path)) return {};
    std::string name = file.filename().string();
    if (isMonthFileName(name)) return "a month file";
    if (sameNameNoCase(name, NOTE_PAD_FILE)) return "the note pad";
    // Where the calendar's printouts go.
    if (sameNameNoCase(name, "LPT1")) return "the calendar's printer file";
    if (name.size() > 10 && sameNameNoCase(name.substr(0, 10), ".varnolik."))
        return "one of the companion's own files";
    // The journal a write in place leaves beside its file.
    if (name.size() > 9 && name.front() == '.' && name.ends_with(".journal"))
        return "a journal of the calendar's";
    return {};
}

}  // namespace varnolik::cli
