// The owned descriptor's closing, kept out of the header so that <unistd.h> stays here.
#include "files/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace varnolik {

void OwnedFd::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int OwnedFd::close() noexcept {
    if (fd_ < 0) return 0;
    int closed = ::close(std::exchange(fd_, -1));
    return closed == 0 ? 0 : errno;
}

}  // namespace varnolik
