// UIDs of exported slots. A data directory gets its own random id once, kept in .varnolik.id;
// a slot's UID is that id with the slot's date and half-hour, so it stays the same from export
// to export and differs between two directories. Every UID is made of A-Z a-z 0-9 _ . - + only,
// so it is also a safe file name and server href.
//
//   .varnolik.id   one line: the 32 lowercase hex digits of 128 random bits, then a line feed
//   UID            varnolik-<id>-YYYYMMDDTHHMM   e.g. varnolik-0f3a...9c-19880115T0800
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "appointments/slot.h"
#include "files/data_directory.h"

namespace varnolik::ical {

inline constexpr const char* DIRECTORY_ID_FILE = ".varnolik.id";

// Whether every character is one of A-Z a-z 0-9 _ . - + (and there is at least one).
bool isSafeUid(std::string_view uid);

// The directory's id; nothing when .varnolik.id is missing. Throws when it is there but cannot
// be read or does not hold an id (it is never replaced then: the UIDs out there depend on it).
std::optional<std::string> readDirectoryId(const DataDirectory& dir);
// The directory's id, creating .varnolik.id on first need. Two programs creating it at once
// agree on one id: the file appears whole under its name or not at all, and never replaces
// another. Throws when it can neither be read nor created.
std::string directoryId(const DataDirectory& dir);

// For a directory without .varnolik.id that takes no new file (read-only, or not the user's):
// an id made from its absolute path, the same at each export from there, and why the file
// cannot be made. Nothing when the directory has its id or could take one.
struct PathId {
    std::string id;
    std::string reason;
};
std::optional<PathId> pathDirectoryId(const DataDirectory& dir);

std::string slotUid(std::string_view directoryId, const SlotRef& slot);
// The slot of a UID that slotUid made for this directory id; nothing for any other UID.
std::optional<SlotRef> parseSlotUid(std::string_view uid, std::string_view directoryId);

}  // namespace varnolik::ical
