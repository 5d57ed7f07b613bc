// A plain poll() for POLLOUT.
#include "console/output_wait.h"

#include <poll.h>

namespace varnolik {

OutputWait waitUntilWritable(int fd, int timeoutMs) {
    pollfd waitFor{fd, POLLOUT, 0};
    return ::poll(&waitFor, 1, timeoutMs) > 0 ? OutputWait::Ready : OutputWait::TimedOut;
}

}  // namespace varnolik
