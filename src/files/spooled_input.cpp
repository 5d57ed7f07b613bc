// Reading an input in passes. A regular file is read where it is, and one that grows past the
// limit while it is read is refused as one that was that large from the start. Any other input
// is copied once, up to the limit, into an unlinked file of the temporary directory.
#include "files/spooled_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <istream>
#include <span>

#include "files/file_io.h"

namespace varnolik {

// Gives an input that can be read several times through one descriptor, whatever kind of source it
// came from. open() and spool() each build a SpooledInput that holds either the regular file
// itself or a scratch copy, set at its first byte. The caller then alternates read() until it
// returns 0 with rewind() for another pass. Failures don't throw: they go through fail(), after
// which ok() is false and read() and rewind() do nothing more.
std::filesystem::path temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

OwnedFd scratchFile(std::string_view prefix) {
    std::filesystem::path dir = temporaryDirectory();
    int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed temporary files: a named one, unlinked at once.
        std::string name = (dir / prefix).string();
        // mkostemp needs the six X at the end and overwrites them in place, so the unlink below
        // uses the name really made.
        name += "-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    return OwnedFd(fd);
}

// Closes the descriptor as well. The reason must not be empty, since ok() is judged by that alone.
void SpooledInput::fail(std::string reason) {
    reason_ = std::move(reason);
    fd_.reset();
}

SpooledInput SpooledInput::open(const std::filesystem::path& path, std::uint64_t largest) {
    SpooledInput input(largest);
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        input.missing_ = errno == ENOENT;
        input.fail(errorText(errno));
        return input;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        input.fail(errorText(errno));
    } else if (S_ISDIR(info.st_mode)) {
        // Opening a directory read-only succeeds, so it is refused here and not by the open above.
        input.fail(errorText(EISDIR));
    } else if (!S_ISREG(info.st_mode)) {
        // The result can be ignored: a failed copy has already recorded its reason in `input`. The
        // source descriptor closes on return.
        input.copyToTemporary(fd.get());
    } else if (static_cast<std::uint64_t>(info.st_size) > largest) {
        input.tooLarge_ = true;
        input.fail(errorText(EFBIG));
    } else {
        input.fd_ = std::move(fd);
    }
    return input;
}

SpooledInput SpooledInput::spool(std::istream& in, std::uint64_t largest) {
    SpooledInput input(largest);
    if (!input.openTemporary()) return input;
    std::array<char, 65536> buffer{};
    std::uint64_t total = 0;
    // The last, short block sets the stream's fail state but still counts: 100000 bytes come as
    // 65536, then 34464, then 0, which ends the loop.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        auto got = static_cast<std::size_t>(in.gcount());
        total += got;
        if (total > largest) {
            input.tooLarge_ = true;
            input.fail(errorText(EFBIG));
            return input;
        }
        if (!writeAll(input.fd_.get(),
                      std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), got))) {
            input.fail("cannot be kept in " + temporaryDirectory().string() + ": " + errorText(errno));
            return input;
        }
    }
    // Reaching the end also sets the fail bit, so only bad() tells a read error from a normal end.
    if (in.bad()) {
        input.fail("cannot be read");
        return input;
    }
    input.rewind();
    return input;
}

bool SpooledInput::openTemporary() {
    fd_ = scratchFile("varnolik-input");
    if (!fd_) {
        fail("cannot be kept in " + temporaryDirectory().string() + ": " + errorText(errno));
        return false;
    }
    return true;
}

bool SpooledInput::copyToTemporary(int from) {
    if (!openTemporary()) return false;
    std::array<std::uint8_t, 65536> buffer{};
    std::uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fail(errorText(errno));
            return false;
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > largest_) {
            tooLarge_ = true;
            fail(errorText(EFBIG));
            return false;
        }
        if (!writeAll(fd_.get(), std::span(buffer.data(), static_cast<std::size_t>(got)))) {
            fail("cannot be kept in " + temporaryDirectory().string() + ": " + errorText(errno));
            return false;
        }
    }
    // Copying leaves the offset at the end, where the first read() would find nothing.
    return rewind();
}

std::size_t SpooledInput::read(char* into, std::size_t size) {
    // Goes round again only when a signal interrupted the read.
    while (ok()) {
        ssize_t got = ::read(fd_.get(), into, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fail(errorText(errno));
            return 0;
        }
        taken_ += static_cast<std::uint64_t>(got);
        // Exactly the limit passes: with a limit of 10, the tenth byte is accepted and an eleventh
        // fails the whole input.
        if (taken_ > largest_) {
            tooLarge_ = true;
            fail(errorText(EFBIG));
            return 0;
        }
        return static_cast<std::size_t>(got);
    }
    return 0;
}

bool SpooledInput::rewind() {
    if (!ok()) return false;
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) {
        fail(errorText(errno));
        return false;
    }
    // Each pass is counted afresh; otherwise a 60-byte file under a limit of 100 would fail in its
    // second pass, at 120.
    taken_ = 0;
    return true;
}

}  // namespace varnolik
