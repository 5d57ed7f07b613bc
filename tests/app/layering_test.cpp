// The rooms depend downwards only. Code page text is the ground floor; the files layer stands on
// it, and the console on both (it takes its owned descriptor from the files layer); the calendar,
// the appointments and the note pad over them; printing and app on top of the calendar program.
// The companion's rooms (remind, ical, sync, cli) use the same model but never the console; sync
// may use ical, cli any of them; nothing of the calendar includes them. Read from the code's own
// includes, so a loop cannot creep back in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::set<std::string>> MAY_INCLUDE = {
    {"text", {}},
    {"console", {"text", "files"}},
    {"files", {"text"}},
    {"calendar", {"text", "console"}},
    {"appointments", {"text", "console", "calendar", "files"}},
    {"notepad", {"text", "console", "files"}},
    {"printing", {"text", "console", "calendar", "files", "appointments", "notepad"}},
    {"app", {"text", "console", "calendar", "files", "appointments", "notepad", "printing"}},
    {"remind", {"text", "calendar", "files", "appointments", "notepad"}},
    {"ical", {"text", "calendar", "files", "appointments", "notepad"}},
    {"sync", {"text", "calendar", "files", "appointments", "ical"}},
    {"cli", {"text", "calendar", "files", "appointments", "notepad", "ical", "sync", "remind"}},
};

// The room a line's project include names ("appointments" for #include "appointments/x.h").
std::string includedRoom(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"') return {};
    std::size_t slash = line.find('/', at + 1);
    if (slash == std::string::npos) return {};
    return line.substr(at + 1, slash - at - 1);
}

TEST(Layering, EveryRoomIncludesOnlyRoomsBelowIt) {
    const fs::path src = fs::path(VARNOLIK_SOURCE_DIR) / "src";
    int files = 0;
    for (const auto& [room, below] : MAY_INCLUDE) {
        ASSERT_TRUE(fs::is_directory(src / room)) << room;
        for (const fs::directory_entry& entry : fs::directory_iterator(src / room)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::string target = includedRoom(line);
                if (target.empty()) continue;
                EXPECT_TRUE(target == room || below.count(target) == 1)
                    << entry.path().filename().string() << " in " << room << " includes " << line;
            }
        }
    }
    EXPECT_GT(files, 40) << "the source tree was not found";
}

}  // namespace
