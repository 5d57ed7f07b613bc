// A fresh directory under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/data_directory.h"

namespace varnolik::testing {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    DataDirectory data() const { return DataDirectory{path_}; }

    void write(std::string_view name, const Bytes& bytes) const;
    void write(std::string_view name, std::string_view bytes) const;
    // Nothing when the file does not exist.
    std::optional<Bytes> read(std::string_view name) const;
    bool exists(std::string_view name) const;
    // The names of the directory's entries, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// Bytes from a string literal that may hold NULs: bytesOf("\x01\x00abc", 5) or from a string.
Bytes bytesOf(std::string_view text);
// A little-endian 16-bit number followed by the text (not padded).
Bytes record16(std::uint16_t number, std::string_view text);
// Readable form of bytes for failure messages: printable ASCII as is, others as \xNN.
std::string describeBytes(const Bytes& bytes);

// Moves a data directory out of the way, so that every write into it fails, and puts it back
// (at the latest when the test ends).
struct DirectoryAway {
    std::filesystem::path path;
    std::filesystem::path away;
    bool isAway = false;
    explicit DirectoryAway(const std::filesystem::path& p) : path(p), away(p.string() + ".away") {}
    ~DirectoryAway() { back(); }
    void go() {
        std::filesystem::rename(path, away);
        isAway = true;
    }
    void back() {
        if (isAway) std::filesystem::rename(away, path);
        isAway = false;
    }
};

}  // namespace varnolik::testing
