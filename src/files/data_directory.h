// The directory the calendar keeps its files in, and the two ways its stores touch the disk:
// a whole-file read, and a write that is atomic and durable (a temporary file beside the
// target, every write checked, fsync, rename over the old name, fsync of the directory).
// Names are looked up without regard to case, so files written in capitals are found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnolik {

struct DataDirectory {
    std::filesystem::path path;
};

// Whether the two names are equal without regard to ASCII case.
bool sameNameNoCase(std::string_view a, std::string_view b);

// The name of an entry of the directory that equals `name` without regard to ASCII case:
// the exact name when it exists, else the first match in directory order, else nothing.
std::optional<std::string> findFileNoCase(const DataDirectory& dir, std::string_view name);

struct FileContents {
    bool readable = false;  // false: missing, a directory, or unreadable
    std::vector<std::uint8_t> bytes;
};

// Reads the file `name` (an exact name in the directory) whole.
FileContents readWholeFile(const DataDirectory& dir, std::string_view name);

struct WriteResult {
    bool ok = true;
    std::string reason;  // why it failed, as the system says it ("No space left on device")
};

// Replaces `name` in the directory with exactly these bytes, or leaves it as it was.
// No temporary file is left behind either way.
WriteResult writeFileAtomically(const DataDirectory& dir, std::string_view name,
                                std::span<const std::uint8_t> bytes);

}  // namespace varnolik
