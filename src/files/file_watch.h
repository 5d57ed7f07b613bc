// Watching a few files of the data directory for other programs' writes, with one inotify
// descriptor that the key wait polls beside the keyboard: nothing wakes the program while
// nothing changes. A name is followed through its links, so the file watched is the one the
// name leads to (a change through a hard link elsewhere is a change to it), and the directory
// that holds it is watched too, so a file replaced there by a rename is seen and watched anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/descriptor.h"

namespace varnolik {

class FileWatch {
public:
    // Nothing is watched, and the descriptor is -1, until watch() is first called.
    FileWatch() = default;

    // Watches these names in `dir` (found without regard to case), replacing whatever was
    // watched before. A name with no file behind it is watched for in its directory. Without
    // inotify (no more instances to be had, say) nothing is watched and descriptor() stays -1:
    // the calendar then sees other programs' changes only when it reads its files anyway.
    void watch(const std::filesystem::path& dir, std::vector<std::string> names);

    // The descriptor to poll for reading; -1 when nothing is watched.
    int descriptor() const { return fd_.get(); }

    // Takes in every event waiting, without blocking. True when one of the watched files may
    // have changed (written, replaced, made, removed, or events were lost); the caller then
    // reads it again. A file replaced or made is watched anew before this returns.
    bool takeEvents();

    // The paths now watched, for tests.
    std::vector<std::filesystem::path> watchedPaths() const;

private:
    struct Watched {
        int descriptor;
        std::filesystem::path path;
        // For a directory: the names in it that matter. Empty for a file: everything matters.
        std::vector<std::string> names;
    };
    void add(const std::filesystem::path& path, std::uint32_t mask, const std::string& name,
             std::vector<Watched>& into);
    const Watched* find(int descriptor) const;

    OwnedFd fd_;
    std::filesystem::path dir_;
    std::vector<std::string> names_;
    std::vector<Watched> watched_;
};

}  // namespace varnolik
