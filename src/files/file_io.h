// The small pieces every file we write is made of, each written once: the system's words for an
// errno, a write that goes on after short writes, and the sync of a directory that makes a
// rename (or a removal) in it last.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace varnolik {

// The system's words for an errno value ("No space left on device").
std::string errorText(int error);

// Writes all of the bytes, going on after short writes and interruptions; false with errno set
// when it cannot (a write that takes nothing counts as ENOSPC).
bool writeAll(int fd, std::span<const std::uint8_t> bytes);
// The same from `offset` on, leaving the file position alone.
bool writeAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset);

// Makes a rename or a removal in `directory` durable: 0, or the errno of the failure. A file
// system that cannot sync a directory at all says EINVAL; that is not a failure. Given the file
// just put there, a directory we may write in but not read (so it cannot be opened to be synced)
// has its whole file system flushed through that file instead.
[[nodiscard]] int syncDirectory(const std::filesystem::path& directory,
                                const std::filesystem::path& fileInIt = {});

}  // namespace varnolik
