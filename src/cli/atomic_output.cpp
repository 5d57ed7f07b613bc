// The streaming atomic write for -o. A target that is a symbolic link keeps it: the file it
// points at is the one replaced, as an editor's save would do.
#include "cli/atomic_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace varnolik::cli {

namespace {

// Streams text into a hidden temporary file beside the target and renames it into place at commit.
// The constructor resolves the target, picks the permission bits and opens the temporary file,
// then write appends to it through stdio. A non-null file_ means the temporary is still pending,
// which is how the destructor knows to discard an output that never reached commit.
std::runtime_error failure(const std::string& target, int error) {
    return std::runtime_error("cannot write " + target + ": " + std::strerror(error));
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& target) : target_(target) {
    struct stat info {};
    std::string real = target;
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) != nullptr) real = resolved;
    }
    std::filesystem::path path(real);
    directory_ = path.has_parent_path() ? path.parent_path().string() : ".";
    bool replacing = ::stat(real.c_str(), &info) == 0;
    if (replacing && S_ISDIR(info.st_mode))
        throw std::runtime_error("cannot write " + target + ": a directory");
    if (replacing) {
        // A replaced file passes on its permission bits, set-id and sticky bits included.
        mode_ = info.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put straight back. A mask of 077 turns
        // 0644 into 0600.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode_ = 0644 & ~mask;
    }
    temporary_ = (std::filesystem::path(directory_) / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd < 0) throw failure(target, errno);
    if (::fchmod(fd, mode_) != 0 || (file_ = ::fdopen(fd, "w")) == nullptr) {
        // Saved first, because close and unlink may overwrite errno.
        int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        throw failure(target, error);
    }
    target_ = real;
}

AtomicOutput::~AtomicOutput() {
    if (file_ != nullptr) {
        std::fclose(file_);
        ::unlink(temporary_.c_str());
    }
}

void AtomicOutput::write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) throw failure(target_, errno);
}

void AtomicOutput::commit() {
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) throw failure(target_, errno);
    std::FILE* file = file_;
    // Cleared before fclose, which ends the stream even when it fails, so the destructor cannot
    // close it twice.
    file_ = nullptr;
    if (std::fclose(file) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary_.c_str());
        throw failure(target_, error);
    }
    int dirFd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        int synced = ::fsync(dirFd);
        int error = errno;
        ::close(dirFd);
        // EINVAL means the directory does not support syncing, which is tolerated.
        if (synced != 0 && error != EINVAL) throw failure(target_, error);
    }
}

}  // namespace varnolik::cli
