// What each store (the shown month, the note pad) keeps of the file it was loaded from, and the
// one way both load and save it: changes are judged by content, a file that could not be read
// is never written, and a save that fails with nothing at stake loses nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/data_directory.h"

namespace varnolik {

struct StoreFile {
    // The store as its file held it when it was loaded or last saved, in the file's own form:
    // the store has unsaved changes exactly when it would now write something else.
    std::vector<std::uint8_t> savedImage;
    // The file was there when the store was loaded or last saved, and held fileImage, byte for
    // byte (savedImage is the same records in the store's own form, which may differ: records
    // out of order, a stray byte). Whatever else a file holds now, another program wrote.
    bool fileRead = false;
    std::vector<std::uint8_t> fileImage;
    // The name the file was found under on load or last written to (it may differ in case from
    // the name the calendar would write); empty when there was none.
    std::string loadedFileName;
    // The file was there but could not be read (a directory, no permission, far too large): the
    // store shows it empty, the file is never replaced, and readProblem says why ("Cannot read
    // Sep88apt.dat: Permission denied").
    bool fileUnreadable = false;
    std::string readProblem;
    std::string readReason;  // the reason alone, for the companion's reports ("Permission denied")
    // The last save failed, with this line, while writing these bytes. Should the file hold them
    // after all (renamed into place, but the directory's sync failed), they are still not known
    // to be on the disk, and saving them again is the same failure.
    std::vector<std::uint8_t> failedImage;
    std::string failedMessage;
};

// Forgets the file the store was loaded from, as before a load.
void forgetStoreFile(StoreFile& kept);
// The file `name` is there and cannot be read, for this reason.
void markStoreFileUnreadable(StoreFile& kept, std::string_view name, std::string_view reason);

// The name a save writes: the one the file was found under when it equals `name` without
// regard to case (so JAN88APT.DAT gains no twin), else `name`.
std::string storeFileName(const StoreFile& kept, std::string_view name);

// What a store's file holds now, when another program wrote it since the store read or wrote it.
struct OtherWrite {
    std::string name;                 // the name it is found under
    std::vector<std::uint8_t> bytes;  // what it holds now
};
// The file `name` when it is not as the store read or wrote it: made or changed since. Nothing
// when it is as it was, when the store's own file could not be read, when it cannot be read now
// or its journal is damaged (the save then goes as it would without it), and when it has gone:
// a removed file is no change of each of its records, and a save of a store with changes
// writes it whole again, as one that never was.
std::optional<OtherWrite> otherProgramsWrite(const StoreFile& kept, const DataDirectory& dir,
                                             std::string_view name);
// The store has taken `write` in: it is now what the store was read from, and `image` is the
// same records in the store's own form. What the store holds beyond it is its unsaved change.
void tookOtherWrite(StoreFile& kept, OtherWrite write, std::vector<std::uint8_t> image);

// What a store made of another program's write to its file, for the message row.
struct FileTake {
    bool taken = false;    // the store took a change of its file: what shows it is out of date
    std::string conflict;  // "Conflict kept: ..." when both changed the same thing, else empty
};

// Writes `bytes` to the file `name` for a store; on success they are what the file holds. Bytes
// that are the store's savedImage replace only the file as it was read or written (fileImage):
// never one that changed since, nor one that was there and has gone; a file that never was is
// made. A
// failure with the bytes still unwritten carries the line for row 22 in its message; one with
// nothing at stake (the bytes are what the file was loaded from) is a success. The file of a
// store that could not be read is never written: a save with changes fails with readProblem.
WriteResult saveStoreFile(StoreFile& kept, const DataDirectory& dir, const std::string& name,
                          std::vector<std::uint8_t> bytes);

}  // namespace varnolik
