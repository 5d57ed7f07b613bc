// The state file on the disk: its head read without the rest (a run with nothing to do reads
// a few hundred bytes of it), from a file that ends as a whole state does.
#pragma once

#include <optional>

#include "files/data_directory.h"
#include "sync/sync_state.h"

namespace varnolik::sync {

std::optional<StateHead> headOfState(const DataDirectory& dir);

}  // namespace varnolik::sync
