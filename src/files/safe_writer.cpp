// The safe writer. A save never leaves a file half-written: either a temporary file beside the
// target is synced and renamed over it, or, where a rename would break what the user set up (a
// hard link, the owner, a directory that takes no new file), the file is written in place with
// its old contents kept in a journal until the new ones are on the disk. The choice is the one
// careful editors make between renaming and writing in place.
#include "files/safe_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "files/file_io.h"
#include "files/journal.h"

namespace varnolik {

namespace {

namespace fs = std::filesystem;

constexpr const char* READ_ONLY = "read-only";

// A stream's bytes go to the temporary file in pieces of about this size.
constexpr std::size_t STREAM_PIECE = 65536;

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

fs::path directoryOf(const fs::path& file) {
    fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Where a chain of symbolic links ends: the path of the file that a write through `path` must
// change (it need not exist yet: a dangling link names the file to be made).
struct Resolved {
    bool ok = true;
    std::string reason;
    fs::path path;
};

// A link in a sticky directory that anyone may write is followed only when it is the user's own
// or the directory owner's, as the kernel follows such links for every other program: another
// user's link there must not send our write to a file of the user's.
bool mayFollow(const fs::path& link, const struct stat& info) {
    if (info.st_uid == ::geteuid()) return true;
    struct stat directory {};
    if (::stat(directoryOf(link).c_str(), &directory) != 0) return false;
    bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !shared || info.st_uid == directory.st_uid;
}

Resolved followLinks(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return Resolved{true, "", path};
        if (!mayFollow(path, info)) return Resolved{false, errorText(EACCES), path};
        std::array<char, 4096> target{};
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0) return Resolved{false, errorText(errno), path};
        fs::path next(std::string(target.data(), static_cast<std::size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return Resolved{false, errorText(ELOOP), path};
}

// ".<name>.XXXXXX" beside the file, for mkostemp.
std::string temporaryNameFor(const fs::path& target) {
    std::string leaf = ".";
    leaf += target.filename().string();
    leaf += ".XXXXXX";
    return (directoryOf(target) / leaf).string();
}

// Whether this user may write the file, judged as the system would, except that a mode without
// any write permission is obeyed even by root.
WriteResult checkWritable(const fs::path& target, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) return WriteResult::failure(READ_ONLY);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EPERM) return WriteResult::failure(READ_ONLY);
        if (errno == EROFS) return WriteResult::failure(errorText(errno));
    }
    return WriteResult::success();
}

// The temporary file for a rename, made with the old file's mode, owner and group (a new file's
// mode is 0644 under the umask); closed when it cannot be made so, in which case nothing of it
// is left.
OwnedFd makeTemporary(std::string& temporary, bool exists, const struct stat& old) {
    mode_t mode = exists ? (old.st_mode & 07777) : (0644 & ~currentUmask());
    OwnedFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return fd;
    bool same = ::fchmod(fd.get(), mode) == 0;
    if (same && exists) {
        struct stat fresh {};
        same = ::fstat(fd.get(), &fresh) == 0;
        if (same && (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid)) {
            // Only root can give a file away, and a group only to one the user is in.
            same = ::fchown(fd.get(), old.st_uid, old.st_gid) == 0 && ::fchmod(fd.get(), mode) == 0;
        }
    }
    if (!same) {
        int error = errno;
        fd.reset();
        ::unlink(temporary.c_str());
        errno = error;
    }
    return fd;
}

// Syncs and closes the temporary file and renames it over the target; nothing of it is left
// when that fails.
WriteResult putInPlace(OwnedFd& fd, std::string& temporary, const fs::path& target) {
    auto fail = [&](int error) {
        fd.reset();
        ::unlink(temporary.c_str());
        temporary.clear();
        return WriteResult::failure(errorText(error));
    };
    if (::fsync(fd.get()) != 0) return fail(errno);
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (int error = fd.close()) return fail(error);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    temporary.clear();
    // The rename is only durable once the directory itself is on the disk.
    if (int error = syncDirectory(directoryOf(target), target)) return WriteResult::failure(errorText(error));
    return WriteResult::success(true);
}

}  // namespace

// A file size limit would otherwise kill the program in the middle of a save, with the user's
// work only in memory; ignored, the write fails with EFBIG and the save reports it.
class StreamingWrite::FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        active_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (active_) ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ {};
    bool active_ = false;
};

WriteResult writeDataFile(const DataDirectory& dir, std::string_view name,
                          std::span<const std::uint8_t> bytes, std::uint64_t largest, HardLinks links) {
    const std::span<const std::uint8_t> whole[] = {bytes};
    return writeDataFile(dir, name, BytePieces(whole), largest, links);
}

WriteResult writeDataFile(const DataDirectory& dir, std::string_view name, BytePieces pieces,
                          std::uint64_t largest, HardLinks links) {
    StreamingWrite file(dir, name, largest, links);
    for (std::span<const std::uint8_t> piece : pieces) {
        if (!file.write(piece)) return file.status();
    }
    return file.commit();
}

StreamingWrite::StreamingWrite(const fs::path& path, HardLinks links) : links_(links) {
    Resolved resolved = followLinks(path);
    if (!resolved.ok) {
        status_ = WriteResult::failure(resolved.reason);
        return;
    }
    target_ = resolved.path;
    journalDir_ = DataDirectory{directoryOf(target_)};
    journalName_ = target_.filename().string();
    if (::lstat(target_.c_str(), &info_) == 0) {
        exists_ = true;
        if (S_ISDIR(info_.st_mode)) {
            status_ = WriteResult::failure(errorText(EISDIR), true);
            return;
        }
    } else if (errno != ENOENT) {
        status_ = WriteResult::failure(errorText(errno), true);
        return;
    }
    begin();
}

StreamingWrite::StreamingWrite(const DataDirectory& dir, std::string_view name, std::uint64_t largest,
                               HardLinks links)
    : journalDir_(dir), journalName_(name), links_(links), largest_(largest), dataFile_(true) {
    Resolved resolved = followLinks(dir.path / std::string(name));
    if (!resolved.ok) {
        status_ = WriteResult::failure(resolved.reason);
        return;
    }
    target_ = resolved.path;
    if (::lstat(target_.c_str(), &info_) != 0) {
        if (errno != ENOENT) {
            status_ = WriteResult::failure(errorText(errno), true);
            return;
        }
        begin();
        return;
    }
    // A file that is there but cannot be read (one over `largest` among them) is never replaced.
    old_ = std::make_unique<DataFileReader>(target_, largest_);
    if (old_->state() == DataFileReader::State::Unreadable) {
        status_ = WriteResult::failure(old_->reason(), true);
        old_.reset();
        return;
    }
    if (old_->state() == DataFileReader::State::Missing) {
        old_.reset();
        begin();
        return;
    }
    exists_ = true;
}

StreamingWrite::~StreamingWrite() { abandon(); }

void StreamingWrite::abandon() {
    fd_.reset();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    old_.reset();
    fileSizeSignal_.reset();
}

// Whether these bytes are the old file's next ones; they are read from it as far as they agree.
bool StreamingWrite::agrees(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 16384> piece{};
    while (!bytes.empty()) {
        std::size_t want = std::min(bytes.size(), piece.size());
        std::size_t got = old_->read(std::span<std::uint8_t>(piece.data(), want));
        if (old_->state() == DataFileReader::State::Unreadable) {
            status_ = WriteResult::failure(old_->reason(), true);
            abandon();
            return false;
        }
        if (got != want ||
            !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(want), bytes.begin()))
            return false;
        bytes = bytes.subspan(want);
    }
    return true;
}

// The write proper, once the bytes are known to differ from the old file's (or there is none):
// a temporary file, or the bytes held for a write in place, given what agreed so far.
bool StreamingWrite::begin() {
    begun_ = true;
    std::uint64_t agreed = agreed_;
    agreed_ = 0;
    old_.reset();
    if (dataFile_ && exists_) {
        WriteResult writable = checkWritable(target_, info_);
        if (!writable.ok) {
            status_ = writable;
            return false;
        }
    }
    if (dataFile_) fileSizeSignal_ = std::make_unique<FileSizeSignalIgnored>();

    // A second name of the file would keep the old contents after a rename.
    bool secondName = exists_ && info_.st_nlink > 1;
    if (secondName && links_ == HardLinks::KeepOneFile) {
        inPlace_ = true;
    } else {
        temporary_ = temporaryNameFor(target_);
        fd_ = makeTemporary(temporary_, exists_, info_);
        if (!fd_) {
            int error = errno;
            temporary_.clear();
            if (!exists_) {
                status_ = WriteResult::failure(errorText(error));
                return false;
            }
            inPlace_ = true;
        } else {
            linkBroken_ = secondName;
        }
    }

    if (agreed == 0) return true;
    // The part that agreed is the old file's beginning: copied from it, a piece at a time.
    DataFileReader again(target_, largest_);
    std::array<std::uint8_t, 16384> piece{};
    while (agreed > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(agreed, piece.size()));
        std::size_t got = again.read(std::span<std::uint8_t>(piece.data(), want));
        if (got != want) {
            status_ = WriteResult::failure(again.state() == DataFileReader::State::Unreadable
                                               ? again.reason()
                                               : std::string("the file changed while it was written"),
                                           true);
            abandon();
            return false;
        }
        if (!append(std::span<const std::uint8_t>(piece.data(), want))) return false;
        agreed -= want;
    }
    return true;
}

bool StreamingWrite::flushPending() {
    if (!writeAt(pending_)) return false;
    pending_.clear();
    return true;
}

bool StreamingWrite::append(std::span<const std::uint8_t> bytes) {
    if (inPlace_ || pending_.size() + bytes.size() < STREAM_PIECE) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (!pending_.empty() && !flushPending()) return false;
    if (bytes.size() < STREAM_PIECE) {
        pending_.assign(bytes.begin(), bytes.end());
        return true;
    }
    // A large piece goes straight to the file, not through a copy.
    return writeAt(bytes);
}

bool StreamingWrite::writeAt(std::span<const std::uint8_t> bytes) {
    if (!writeAllAt(fd_.get(), bytes, static_cast<off_t>(size_))) {
        status_ = WriteResult::failure(errorText(errno));
        abandon();
        return false;
    }
    size_ += bytes.size();
    return true;
}

bool StreamingWrite::write(std::span<const std::uint8_t> bytes) {
    if (!status_.ok) return false;
    if (!begun_) {
        if (agrees(bytes)) {
            agreed_ += bytes.size();
            return true;
        }
        if (!status_.ok || !begin()) return false;
    }
    return append(bytes);
}

WriteResult StreamingWrite::commit() {
    if (!status_.ok) return status_;
    if (!begun_) {
        // All that was written agreed with the old file: unchanged if it ends there too.
        std::array<std::uint8_t, 1> more{};
        std::size_t got = old_->read(more);
        if (old_->state() == DataFileReader::State::Unreadable) {
            status_ = WriteResult::failure(old_->reason(), true);
            abandon();
            return status_;
        }
        if (got == 0) {
            abandon();
            status_ = WriteResult::success();
            return status_;
        }
        if (!begin()) return status_;
    }
    if (inPlace_) {
        // The journal keeps what the file holds now; a file that cannot be read is not replaced.
        FileContents old = readFileBounded(target_, largest_);
        if (!old.readable) {
            status_ = WriteResult::failure(old.missing ? errorText(ENOENT) : old.reason, true);
            abandon();
            return status_;
        }
        status_ = writeInPlace(journalDir_, journalName_, target_, old.bytes, pending_);
        abandon();
        return status_;
    }
    if (!flushPending()) return status_;
    status_ = putInPlace(fd_, temporary_, target_);
    status_.written = status_.ok;
    status_.linkBroken = status_.ok && linkBroken_;
    fileSizeSignal_.reset();
    return status_;
}

}  // namespace varnolik
