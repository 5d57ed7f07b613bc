// The stores' file bookkeeping, and the only place the "Cannot read ..." and "Cannot save ..."
// lines are built.
#include "files/store_file.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include "files/journal.h"

namespace varnolik {

namespace {

// Whole: the screen fits it to its row, and standard error takes all of it.
std::string problemLine(std::string_view what, std::string_view name, std::string_view reason) {
    return "Cannot " + std::string(what) + " " + std::string(name) + ": " + std::string(reason);
}

// Removed, not moved away: a directory that is still there under another name holds the file as
// it was.
bool directoryRemoved(const DataDirectory& dir) {
    struct stat directory {};
    return ::stat(dir.path.c_str(), &directory) == 0 && directory.st_nlink == 0;
}

enum class Unchanged { Leave, Write, Lost };

// What an unchanged store does with its file: writes it only over the file as it was read or
// written (a load may have found its records out of order, say), or where no file ever was (a
// dangling symbolic link only names the file to be made); leaves whatever another program made
// of it. A file that went with its whole directory was not removed by anyone who wanted the
// store gone: the store is at stake again, as if changed.
Unchanged unchangedStore(const StoreFile& kept, const DataDirectory& dir, std::string_view name) {
    std::optional<std::string> found = findFileNoCase(dir, name);
    FileContents now = found ? readWholeFile(dir, *found) : FileContents{false, true, {}, {}};
    if (now.missing) {
        if (!kept.fileRead) return Unchanged::Write;
        return directoryRemoved(dir) ? Unchanged::Lost : Unchanged::Leave;
    }
    bool asKept = kept.fileRead && now.readable && now.bytes == kept.fileImage;
    return asKept ? Unchanged::Write : Unchanged::Leave;
}

}  // namespace

std::optional<OtherWrite> otherProgramsWrite(const StoreFile& kept, const DataDirectory& dir,
                                             std::string_view name) {
    if (kept.fileUnreadable) return std::nullopt;
    std::optional<std::string> found = findFileNoCase(dir, name);
    FileContents now = found ? readWholeFile(dir, *found) : FileContents{false, true, {}, {}};
    // A file that has gone is no change of each of its records: the store is written whole.
    if (now.missing || !now.readable || (kept.fileRead && now.bytes == kept.fileImage)) return std::nullopt;
    if (damagedJournalProblem(dir, *found)) return std::nullopt;
    return OtherWrite{*found, std::move(now.bytes)};
}

void tookOtherWrite(StoreFile& kept, OtherWrite write, std::vector<std::uint8_t> image) {
    kept.fileRead = true;
    kept.loadedFileName = std::move(write.name);
    kept.fileImage = std::move(write.bytes);
    kept.savedImage = std::move(image);
}

void forgetStoreFile(StoreFile& kept) {
    kept.savedImage.clear();
    kept.loadedFileName.clear();
    kept.fileRead = false;
    kept.fileImage.clear();
    kept.fileUnreadable = false;
    kept.readProblem.clear();
    kept.failedImage.clear();
    kept.failedMessage.clear();
    kept.readReason.clear();
}

void markStoreFileUnreadable(StoreFile& kept, std::string_view name, std::string_view reason) {
    kept.savedImage.clear();
    kept.fileUnreadable = true;
    kept.readProblem = problemLine("read", name, reason);
    kept.readReason = std::string(reason);
}

std::string storeFileName(const StoreFile& kept, std::string_view name) {
    if (!kept.loadedFileName.empty() && sameNameNoCase(kept.loadedFileName, name)) return kept.loadedFileName;
    return std::string(name);
}

WriteResult saveStoreFile(StoreFile& kept, const DataDirectory& dir, const std::string& name,
                          std::vector<std::uint8_t> bytes) {
    bool changed = bytes != kept.savedImage;
    // A file that was there but could not be read showed as an empty store; nothing may be
    // written over what it holds, and what was typed stays in the store.
    if (kept.fileUnreadable) {
        if (!changed) return WriteResult::success();
        WriteResult refused = WriteResult::failure("", true);
        refused.message = kept.readProblem;
        return refused;
    }
    // Without a change since the file was read or written, whatever the file holds now is
    // another program's doing and stays. Only a store whose file was never there gets one (an
    // empty month that is left still leaves its empty file).
    if (!changed) {
        Unchanged unchanged = unchangedStore(kept, dir, name);
        if (unchanged == Unchanged::Leave) return WriteResult::success();
        changed = unchanged == Unchanged::Lost;
    }
    WriteResult result = writeDataFile(dir, name, bytes);
    if (result.ok && !result.written && !kept.failedMessage.empty() && bytes == kept.failedImage) {
        WriteResult still = WriteResult::failure(kept.failedMessage);
        still.message = kept.failedMessage;
        return still;
    }
    if (result.ok) {
        kept.fileImage = bytes;
        kept.savedImage = std::move(bytes);
        kept.loadedFileName = name;
        kept.fileRead = true;
        kept.failedImage.clear();
        kept.failedMessage.clear();
        return result;
    }
    // Nothing typed is at stake: the file, or its absence, is what the store was loaded from.
    if (!changed) return WriteResult::success();
    result.message = problemLine(result.unreadable ? "read" : "save", name, result.reason);
    kept.failedImage = std::move(bytes);
    kept.failedMessage = result.message;
    return result;
}

}  // namespace varnolik
