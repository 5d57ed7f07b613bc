// The one writer of every file we own: month files, the note pad, vdir files, -o targets. A file
// is replaced by a temporary file beside it (every write checked, synced, renamed over it, the
// directory synced); where a rename would break what the user set up it is written in place
// behind a journal instead. A symbolic link is followed to the file it leads to, and the file
// keeps its mode, owner and group either way.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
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
//
// A data file's write (the second constructor) keeps every rule of writeDataFile, which is this
// write given its bytes in one piece: the bytes are compared with the old file's as they come,
// and only once they differ is a temporary file made (the agreeing part copied into it from the
// old file), so that a file that ends up holding what it held is never replaced or touched.
class StreamingWrite {
public:
    // The write of the file at `path` that replaces it whatever it held (an -o target); status()
    // says whether it could be started.
    StreamingWrite(const std::filesystem::path& path, HardLinks links);
    // The write of `name` in `dir`, as writeDataFile makes it; `largest` bounds the old file.
    StreamingWrite(const DataDirectory& dir, std::string_view name, std::uint64_t largest, HardLinks links);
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
    // contents, and its written is false when a data file already held these bytes.
    WriteResult commit();

private:
    class FileSizeSignalIgnored;

    bool agrees(std::span<const std::uint8_t> bytes);
    bool begin();
    bool append(std::span<const std::uint8_t> bytes);
    bool flushPending();
    bool writeAt(std::span<const std::uint8_t> bytes);
    void abandon();

    DataDirectory journalDir_;
    std::string journalName_;
    HardLinks links_ = HardLinks::Break;
    std::uint64_t largest_ = LARGEST_COMPANION_FILE;
    bool dataFile_ = false;
    std::filesystem::path target_;
    struct stat info_ {};
    bool exists_ = false;
    // The old file while what was written agrees with it: `agreed_` bytes of it so far, none of
    // them written anywhere yet.
    std::unique_ptr<DataFileReader> old_;
    std::uint64_t agreed_ = 0;
    bool begun_ = false;
    std::string temporary_;
    OwnedFd fd_;
    std::uint64_t size_ = 0;  // written to the temporary file so far
    bool inPlace_ = false;
    bool linkBroken_ = false;
    std::vector<std::uint8_t> pending_;
    std::unique_ptr<FileSizeSignalIgnored> fileSizeSignal_;
    WriteResult status_ = WriteResult::success();
};

}  // namespace varnolik
