// The data directory: a name looked up in it without regard to case, so that files written in
// capitals are found, and the temporary files a save cut off by a kill left behind.
#include "files/data_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "files/write_lock.h"

namespace varnolik {

namespace fs = std::filesystem;

fs::path currentDirectoryPath() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    return error ? fs::path() : current;
}

bool sameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string> findFileNoCase(const DataDirectory& dir, std::string_view name) {
    std::string exact(name);
    struct stat info {};
    if (::lstat((dir.path / exact).c_str(), &info) == 0) return exact;

    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(stream)) {
        if (sameNameNoCase(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

int removeSaveTemporaries(const DataDirectory& dir, bool (*isDataFile)(std::string_view name)) {
    DIR* stream = ::opendir(dir.path.c_str());
    if (stream == nullptr) return 0;
    std::vector<std::string> leftOvers;
    while (dirent* entry = ::readdir(stream)) {
        std::string_view entryName = entry->d_name;
        // "." + the data file's name + "." + the six letters or digits mkostemp chose.
        constexpr std::size_t SUFFIX = 7;
        if (entryName.size() < 2 + SUFFIX || entryName[0] != '.') continue;
        std::string_view suffix = entryName.substr(entryName.size() - SUFFIX);
        if (suffix[0] != '.') continue;
        bool random = std::all_of(suffix.begin() + 1, suffix.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
        if (!random || !isDataFile(entryName.substr(1, entryName.size() - 1 - SUFFIX))) continue;
        leftOvers.emplace_back(entryName);
    }
    ::closedir(stream);
    int removed = 0;
    for (const std::string& leftOver : leftOvers) {
        fs::path path = dir.path / leftOver;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // One whose file's write lock is held is a save going on now beside this start.
        std::string name = leftOver.substr(1, leftOver.size() - 8);
        FileWriteLock lock = FileWriteLock::tryTake(dir, name, "varnolik");
        if (!lock.held()) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace varnolik
