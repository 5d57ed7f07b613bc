// Write-all and the directory sync. A directory that cannot be opened because we may not read it
// yet holds the new file: calling that a failure would keep asking for a save that is done.
#include "files/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/descriptor.h"

namespace varnolik {

std::string errorText(int error) { return std::strerror(error); }

namespace {

template <class WriteSome>
bool writeAllWith(std::span<const std::uint8_t> bytes, WriteSome writeSome) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = writeSome(bytes.data() + done, bytes.size() - done, done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    return writeAllWith(bytes, [fd](const std::uint8_t* data, std::size_t size, std::size_t) {
        return ::write(fd, data, size);
    });
}

bool writeAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
    return writeAllWith(bytes, [fd, offset](const std::uint8_t* data, std::size_t size, std::size_t done) {
        return ::pwrite(fd, data, size, offset + static_cast<off_t>(done));
    });
}

int syncDirectory(const std::filesystem::path& directory, const std::filesystem::path& fileInIt) {
    OwnedFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == EACCES && !fileInIt.empty()) {
        OwnedFd file(::open(fileInIt.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!file) return 0;
        return ::syncfs(file.get()) == 0 ? 0 : errno;
    }
    if (!dir) return errno;
    if (::fsync(dir.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}

}  // namespace varnolik
