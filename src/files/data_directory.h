// The directory the calendar keeps its files in, and the two ways its stores touch the disk: a
// read that goes as it reads, in bounded memory, and a write that keeps what "writing a file"
// means to a user. Names are looked up without regard to case, so files written in capitals
// are found. The read is data_file_reader.cpp, the write safe_writer.cpp (with its streaming
// form in safe_writer.h) over journal.h for the writes in place.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/descriptor.h"

namespace varnolik {

struct DataDirectory {
    // How files in it are reached: the calendar's is ".", its current directory, which it holds
    // open for the whole run, so that a directory renamed meanwhile is still the one written.
    std::filesystem::path path;
    // The absolute path it had when the program started, for messages and the names of recovery
    // files; empty where `path` says it well enough (it is then made absolute when asked).
    std::filesystem::path named = {};
};

// The current directory's absolute path, taken once at start-up; empty when it has none (it was
// removed before the program started).
std::filesystem::path currentDirectoryPath();

// No month file (23,188 bytes at most) or note pad (4,320) comes near this; a file larger than
// it is not one of ours, and reading it would only take minutes and memory.
inline constexpr std::uint64_t LARGEST_DATA_FILE = 16u << 20;

// The companion's own files that grow with the calendar (what sync and import remember, a
// couple of hundred bytes an event) outgrow that after some ten years of full months.
inline constexpr std::uint64_t LARGEST_COMPANION_FILE = 1ull << 30;

// A file another program wrote (a vdir's event, an import's input): an event can carry its
// attachments inline, but no calendar's file comes near this.
inline constexpr std::uint64_t LARGEST_FOREIGN_FILE = 256ull << 20;

// Whether the two names are equal without regard to ASCII case.
bool sameNameNoCase(std::string_view a, std::string_view b);

// The name of an entry of the directory that equals `name` without regard to ASCII case:
// the exact name when it exists, else the first match in directory order, else nothing.
std::optional<std::string> findFileNoCase(const DataDirectory& dir, std::string_view name);

// What a read takes for a file: a regular file only (following symbolic links, or not), or any
// stream that is not a directory (an import's input may come through a pipe).
enum class FileKinds { RegularOnly, RegularNoFollow, AnyStream };

// A data file read a piece at a time. A file that is there but cannot be read (no permission,
// a directory, a named pipe, larger than `largest`) says why; a missing file (a
// dangling symbolic link too) is simply missing.
class DataFileReader {
public:
    enum class State { Missing, Unreadable, Open };

    DataFileReader(const DataDirectory& dir, std::string_view name,
                   std::uint64_t largest = LARGEST_DATA_FILE);
    explicit DataFileReader(const std::filesystem::path& path, std::uint64_t largest = LARGEST_DATA_FILE,
                            FileKinds kinds = FileKinds::RegularOnly);
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    State state() const { return state_; }
    // The file's size when it was opened, for making room for it.
    std::uint64_t size() const { return size_; }
    // Why the file cannot be read ("Permission denied"), once state() is Unreadable.
    const std::string& reason() const { return reason_; }
    // Fills `into` from the file; fewer bytes only at its end. A read that fails, or goes past
    // `largest`, gives 0 and turns the state to Unreadable.
    std::size_t read(std::span<std::uint8_t> into);

private:
    void fail(std::string reason);

    OwnedFd fd_;
    std::uint64_t largest_;
    std::uint64_t size_ = 0;
    State state_ = State::Missing;
    std::string reason_;
    std::uint64_t total_ = 0;
    bool atEnd_ = false;
    std::array<std::uint8_t, 65536> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

struct FileContents {
    bool readable = false;  // false: missing, or there but unreadable
    bool missing = false;
    std::string reason;  // why it could not be read, when it is there
    std::vector<std::uint8_t> bytes;
};

// Reads the file at `path` whole, at most `largest` bytes of it; a file over the limit is
// unreadable ("File too large"), as one that cannot be opened is, with the reason.
FileContents readFileBounded(const std::filesystem::path& path, std::uint64_t largest,
                             FileKinds kinds = FileKinds::RegularOnly);

// Reads the file `name` (an exact name in the directory) whole; at most `largest` bytes.
FileContents readWholeFile(const DataDirectory& dir, std::string_view name,
                           std::uint64_t largest = LARGEST_DATA_FILE);

// What came of a write, or of a store's save. A result is a success only where it says so.
struct [[nodiscard]] WriteResult {
    bool ok = false;
    std::string reason;       // why it failed, as the system says it ("No space left on device")
    bool unreadable = false;  // it failed because the file there cannot be read
    bool written = false;     // false when the file already held exactly these bytes
    // A store's failed save: the one line for row 22 or standard error that names the file and
    // says why ("Cannot save Sep88apt.dat: No space left on device").
    std::string message;
    // The file had a second hard link, which the write by rename left with the old contents.
    bool linkBroken = false;

    static WriteResult success(bool written = false) {
        return WriteResult{true, {}, false, written, {}, false};
    }
    static WriteResult failure(std::string reason, bool unreadable = false) {
        return WriteResult{false, std::move(reason), unreadable, false, {}, false};
    }
};

// What a write does with a file that has more names than one: writes it in place, so that every
// name sees the new contents (the calendar's own files), or replaces the name it was given and
// says so (a vdir's files, which a syncer may link into a second tree of its own).
enum class HardLinks { KeepOneFile, Break };

// Makes `name` in the directory hold exactly these bytes, or leaves it as it was:
//  - a symbolic link is followed, and the file it points at gets the bytes;
//  - a file that holds these bytes already is not written again;
//  - a file that cannot be read (larger than `largest` among them) is never replaced, and one
//    whose mode forbids writing is not written ("read-only");
//  - otherwise the bytes go to a temporary file beside it, synced, renamed over it; but where
//    a rename would break a hard link, or the directory takes no new file, or the new file
//    cannot have the old one's owner, group and mode, the file is written in place (truncated,
//    written, synced) behind a journal in the state directory, which undoes a write that is
//    cut off at the next start. Without a state directory that write is refused.
// No temporary file is left behind either way.
// With HardLinks::Break a file with a second name is renamed over instead, and the result's
// linkBroken says so.
WriteResult writeDataFile(const DataDirectory& dir, std::string_view name,
                          std::span<const std::uint8_t> bytes, std::uint64_t largest = LARGEST_DATA_FILE,
                          HardLinks links = HardLinks::KeepOneFile);

// A file's bytes as pieces that follow one another, for a file made mostly of parts of another
// text: they are written as they stand, never joined into one copy first.
using BytePieces = std::span<const std::span<const std::uint8_t>>;
// The same write, of the bytes the pieces make one after another.
WriteResult writeDataFile(const DataDirectory& dir, std::string_view name, BytePieces pieces,
                          std::uint64_t largest = LARGEST_DATA_FILE,
                          HardLinks links = HardLinks::KeepOneFile);

// After a kill in the middle of a save: the temporary files (".<name>.XXXXXX") of the data
// files that `isDataFile` names, but for those of a file whose write lock is held (a save of
// another program going on now). Only regular files of exactly that form go. Gives the number removed.
int removeSaveTemporaries(const DataDirectory& dir, bool (*isDataFile)(std::string_view name));

}  // namespace varnolik
