// The short write lock of one data file. The calendar, import and sync may all be at work in
// one directory; each holds this lock around its read-compare-write of a month file or the note
// pad, never longer, so that no writer replaces what another wrote between its read and its
// write. The lock is on the file itself, where its links lead, so that every path to it (a
// symbolic link to the directory, a bind mount, a hard or symbolic link from another data
// directory) meets the same lock; a file not there yet is locked by its name in the directory
// that is to hold it. On a file system whose locks other machines do not see (NFS, FUSE), the
// writers' comparison of the file's contents is the only guard.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "files/data_directory.h"
#include "files/descriptor.h"
#include "files/lock_holder.h"

namespace varnolik {

class FileWriteLock {
public:
    enum class Outcome {
        Held,    // no other writer holds the file until this lock goes
        Busy,    // another writer held it for the whole wait; holder() says who
        Absent,  // the file is not there, and the lock of its name was not to be made
    };

    // Takes the lock of the file `name` in `dir` (found without regard to case, as the stores
    // find it), waiting at most `wait`. `program` is this program's name, for the holder's line
    // another writer reads ("varnolik", "varnolik-cli import").
    static FileWriteLock take(const DataDirectory& dir, std::string_view name, std::string_view program,
                              std::chrono::milliseconds wait);
    // The same for a reader: a file not there has nothing to read, so no lock of its name is
    // made for it (a lock file made then would stand in the way of removing the directory).
    static FileWriteLock takeToRead(const DataDirectory& dir, std::string_view name, std::string_view program,
                                    std::chrono::milliseconds wait) {
        return take(dir, name, program, wait, false);
    }
    // Takes it only when it is free now.
    static FileWriteLock tryTake(const DataDirectory& dir, std::string_view name, std::string_view program) {
        return take(dir, name, program, std::chrono::milliseconds(0));
    }

    FileWriteLock(FileWriteLock&& other) noexcept;
    FileWriteLock& operator=(FileWriteLock&& other) noexcept;
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;
    ~FileWriteLock() { release(); }

    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::Held; }
    // On Busy: who held it, as far as can be known.
    const LockHolder& holder() const { return holder_; }
    // On Busy, the line for row 22 or standard error: "Sep88apt.dat is being written by
    // varnolik-cli import (process 1234)".
    std::string refusal() const;
    // Lets the file go now (as the destructor does).
    void release() noexcept;

private:
    FileWriteLock() = default;
    static FileWriteLock take(const DataDirectory& dir, std::string_view name, std::string_view program,
                              std::chrono::milliseconds wait, bool lockAbsentName);

    Outcome outcome_ = Outcome::Busy;
    std::string name_;
    LockHolder holder_;
    OwnedFd fd_;                      // the file itself, or the lock file of its name
    std::filesystem::path nameLock_;  // that lock file, removed when the lock goes; else empty
};

}  // namespace varnolik
