// The one writer of every file we own: month files, the note pad, vdir files, -o targets. A file
// is replaced by a temporary file beside it (every write checked, synced, renamed over it, the
// directory synced); where a rename would break what the user set up it is written in place
// behind a journal instead. A symbolic link is followed to the file it leads to, and the file
// keeps its mode, owner and group either way.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "files/data_directory.h"
#include "files/descriptor.h"

namespace varnolik {

// A file written whole, in a stream, so that what is written need not be held in memory. Until
// commit, and whenever anything fails, the old file stays as it was and no temporary file stays
// behind. Where the temporary file cannot take the old one's owner or mode, or the directory
// takes no new file, the bytes are held and written in place at commit, behind a journal.
class StreamingWrite {
public:
    // Starts the write of the file at `path`; status() says whether it could be started.
    StreamingWrite(const std::filesystem::path& path, HardLinks links);
    ~StreamingWrite();
    StreamingWrite(const StreamingWrite&) = delete;
    StreamingWrite& operator=(const StreamingWrite&) = delete;

    // A success until something fails; then why.
    const WriteResult& status() const { return status_; }
    // The file that gets the bytes: the end of the chain of links.
    const std::filesystem::path& target() const { return target_; }
    // False (and status() says why) once a write failed.
    bool write(std::span<const std::uint8_t> bytes);
    // Puts the file in place; its linkBroken says that a second name of the file kept the old
    // contents.
    WriteResult commit();

private:
    bool flushPending();
    void abandon();

    std::filesystem::path target_;
    std::string temporary_;
    OwnedFd fd_;
    bool exists_ = false;
    bool inPlace_ = false;
    bool linkBroken_ = false;
    std::vector<std::uint8_t> pending_;
    WriteResult status_ = WriteResult::success();
};

}  // namespace varnolik
