// Waiting for a file that takes output (the printer) to take more, with nothing else listened to.
#pragma once

#include "console/display.h"

namespace varnolik {

// Ready once fd can take bytes (or reports an error), TimedOut after timeoutMs; -1 waits
// without limit, as poll() does.
OutputWait waitUntilWritable(int fd, int timeoutMs);

}  // namespace varnolik
