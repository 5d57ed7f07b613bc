// What the tests of the open calendar and another program's writes share: a month file's and a
// note pad's records as that program writes them, and its two ways of writing a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace varnolik::testing {

// A slot's record, its text padded with blanks to the full 32.
inline Bytes appointment(int slot, const std::string& text) {
    Bytes bytes = record16(static_cast<std::uint16_t>(slot), text);
    bytes.resize(2 + 32, ' ');
    return bytes;
}

// A note pad line's record, its text padded with blanks to the full 70.
inline Bytes noteLine(int line, const std::string& text) {
    Bytes bytes = record16(static_cast<std::uint16_t>(line), text);
    bytes.resize(2 + 70, ' ');
    return bytes;
}

// Another program's write in place: the same file, truncated and written.
inline void writeFileAt(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

// Another program's whole-file write: a new file renamed over the name, as editors and our own
// writer do.
inline void replaceByRename(const std::filesystem::path& file, const Bytes& bytes) {
    std::filesystem::path fresh = file.parent_path() / ".other-program";
    writeFileAt(fresh, bytes);
    std::filesystem::rename(fresh, file);
}

}  // namespace varnolik::testing
