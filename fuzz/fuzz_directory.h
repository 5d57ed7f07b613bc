// A scratch directory for the file fuzzers, in memory where the machine offers it (/dev/shm),
// since every input is written to a file and read back through the calendar's own load.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace varnolik::fuzzing {

inline std::filesystem::path scratchDirectory() {
    // A plain array, so it is still there when the exit handler removes the directory.
    static char made[4096] = "";
    if (made[0] == '\0') {
        std::string base =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/varnolik-fuzz-XXXXXX";
        if (pattern.size() >= sizeof made || mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        pattern.copy(made, pattern.size());
        made[pattern.size()] = '\0';
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
    }
    return std::filesystem::path(made);
}

inline void writeInput(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = write(fd, data + done, size - done);
        if (written <= 0) std::abort();
        done += static_cast<std::size_t>(written);
    }
    close(fd);
}

}  // namespace varnolik::fuzzing
