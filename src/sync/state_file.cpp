// The head is read in growing pieces: the first 64 KiB hold some eight hundred months' stamps,
// and each further read takes twice as much.
#include "sync/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "files/descriptor.h"

namespace varnolik::sync {

namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    int fd() const { return fd_.get(); }

    // Up to `length` bytes from `offset`; fewer at the end of the file or on a failure.
    std::string read(off_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        std::size_t filled = 0;
        while (filled < length) {
            ssize_t got = ::pread(fd_.get(), bytes.data() + filled, length - filled,
                                  offset + static_cast<off_t>(filled));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }

private:
    OwnedFd fd_;
};

}  // namespace

std::optional<StateHead> headOfState(const DataDirectory& dir) {
    ReadOnlyFile file(dir.path / SYNC_STATE_FILE);
    struct stat about;
    if (file.fd() < 0 || ::fstat(file.fd(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
    const auto size = static_cast<std::size_t>(about.st_size);
    constexpr std::size_t TAIL = 32;
    std::string tail = file.read(static_cast<off_t>(size - std::min(size, TAIL)), TAIL);
    std::size_t lineStart = tail.size() < 2 ? std::string::npos : tail.rfind('\n', tail.size() - 2);
    if (tail.empty() || tail.back() != '\n' || lineStart == std::string::npos ||
        tail.compare(lineStart, 5, "\nend\t") != 0) {
        return std::nullopt;
    }
    for (std::size_t length = 64u << 10;; length *= 2) {
        std::string head = file.read(0, std::min(size, length));
        if (std::optional<StateHead> parsed = parseHead(head)) return parsed;
        if (head.size() < length) return std::nullopt;
    }
}

}  // namespace varnolik::sync
