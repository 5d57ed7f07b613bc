// An input read more than once, a buffer at a time, and never more than a limit of it: a
// regular file where it is; anything else (a pipe, a terminal, a device, standard input) copied
// first to a temporary file in $TMPDIR that is unlinked at once, so that nothing of it stays
// behind whatever becomes of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "files/descriptor.h"

namespace varnolik {

// $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();
// A file of the temporary directory for a program's own scratch bytes, with no name (or one
// unlinked at once, named after `prefix`): nothing of it outlives its descriptor. An empty
// descriptor, with errno set, when none can be made.
OwnedFd scratchFile(std::string_view prefix);

class SpooledInput {
public:
    // The file at `path` (a symbolic link is followed; a FIFO is waited on, as any reader of a
    // pipe waits for its writer).
    static SpooledInput open(const std::filesystem::path& path, std::uint64_t largest);
    // What `in` gives to its end.
    static SpooledInput spool(std::istream& in, std::uint64_t largest);

    // False when the input cannot be read (or was more than the limit); reason() says why.
    bool ok() const { return reason_.empty(); }
    bool missing() const { return missing_; }
    bool tooLarge() const { return tooLarge_; }
    const std::string& reason() const { return reason_; }

    // Up to `size` bytes; 0 at the end, or once it failed (ok() is false then).
    std::size_t read(char* into, std::size_t size);
    // Back to its first byte for another pass.
    bool rewind();

private:
    explicit SpooledInput(std::uint64_t largest) : largest_(largest) {}
    void fail(std::string reason);
    bool copyToTemporary(int from);
    bool openTemporary();

    std::uint64_t largest_;
    OwnedFd fd_;
    std::uint64_t taken_ = 0;  // bytes read in this pass
    bool missing_ = false;
    bool tooLarge_ = false;
    std::string reason_;
};

}  // namespace varnolik
