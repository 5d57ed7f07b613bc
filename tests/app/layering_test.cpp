// The rooms of the calendar depend downwards only: app on top; printing over the appointments
// and the note pad, which know nothing of each other; calendar and the files layer under them;
// the console at the bottom. Read from the code's own includes, so a loop cannot creep back in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::set<std::string>> MAY_INCLUDE = {
    {"console", {}},
    {"files", {}},
    {"calendar", {"console"}},
    {"appointments", {"console", "calendar", "files"}},
    {"notepad", {"console", "files"}},
    {"printing", {"console", "calendar", "files", "appointments", "notepad"}},
    {"app", {"console", "calendar", "files", "appointments", "notepad", "printing"}},
};

TEST(Layering, EveryRoomIncludesOnlyRoomsBelowIt) {
    const fs::path src = fs::path(VARNOLIK_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s+"([a-z_]+)/[^"]+")re");
    int files = 0;
    for (const auto& [room, below] : MAY_INCLUDE) {
        ASSERT_TRUE(fs::is_directory(src / room)) << room;
        for (const fs::directory_entry& entry : fs::directory_iterator(src / room)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) continue;
                std::string target = match[1];
                EXPECT_TRUE(target == room || below.count(target) == 1)
                    << entry.path().filename().string() << " in " << room << " includes " << line;
            }
        }
    }
    EXPECT_GT(files, 40) << "the source tree was not found";
}

}  // namespace
