// Temporary directories and byte helpers for tests.
#include "temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varnolik::testing {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards the string
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "varnolik-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are collected here because an exception leaving a destructor would end the test
    // process.
    std::error_code ignored;
    // A test may have left parts read-only; make them writable so they can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // This comes before the iterator steps on, since that step is what opens a subdirectory.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    // The walk yields only what lies below path_, so the directory itself needs its own call; its
    // entries cannot be removed while it is read-only.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, const Bytes& bytes) const {
    std::ofstream out(path_ / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, as writing to a stream that did not open leaves it failed.
    if (!out) throw std::runtime_error("could not write test file");
}

void TempDir::write(std::string_view name, std::string_view bytes) const { write(name, bytesOf(bytes)); }

std::optional<Bytes> TempDir::read(std::string_view name) const {
    std::ifstream in(path_ / std::string(name), std::ios::binary);
    // An empty file gives empty Bytes instead; a file that exists but cannot be opened also ends
    // here.
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const {
    std::error_code ignored;
    return std::filesystem::exists(path_ / std::string(name), ignored);
}

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        result.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(result.begin(), result.end());
    return result;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes record16(std::uint16_t number, std::string_view text) {
    Bytes out(text.size() + 2);
    // The low byte goes first: 258 (0x0102) is stored as 02 01, with the text from offset 2.
    out[0] = static_cast<std::uint8_t>(number & 0xFF);
    out[1] = static_cast<std::uint8_t>(number >> 8);
    std::copy(text.begin(), text.end(), out.begin() + 2);
    return out;
}

std::string describeBytes(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        // The backslash itself is written as \x5C, so a backslash in the output always starts an
        // escape.
        if (b >= 32 && b < 127 && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
            out += buffer;
        }
    }
    return out;
}

}  // namespace varnolik::testing
