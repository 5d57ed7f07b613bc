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
#include <cstring>

#include "files/file_io.h"
#include "files/journal.h"

namespace varnolik {

namespace {

namespace fs = std::filesystem;

constexpr const char* READ_ONLY = "read-only";

// A stream's bytes go to the temporary file in pieces of about this size.
constexpr std::size_t STREAM_PIECE = 65536;

// A file size limit would otherwise kill the program in the middle of a save, with the user's
// work only in memory; ignored, the write fails with EFBIG and the save reports it.
class FileSizeSignalIgnored {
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

// The old file as found before a save: whether it is there, how it is set up, and whether it
// holds the bytes to be written already.
struct OldFile {
    bool exists = false;
    struct stat info {};
    bool same = false;
};

// Walks the pieces as one run of bytes, comparing what it is given in turn.
class PiecesCompared {
public:
    explicit PiecesCompared(BytePieces pieces) : pieces_(pieces) {}
    // False once a byte or the length differs.
    bool same() const { return same_; }
    void compare(std::span<const std::uint8_t> bytes) {
        while (same_ && !bytes.empty()) {
            while (piece_ < pieces_.size() && within_ == pieces_[piece_].size()) {
                ++piece_;
                within_ = 0;
            }
            if (piece_ == pieces_.size()) {
                same_ = false;
                return;
            }
            std::size_t length = std::min(bytes.size(), pieces_[piece_].size() - within_);
            same_ = std::memcmp(bytes.data(), pieces_[piece_].data() + within_, length) == 0;
            within_ += length;
            bytes = bytes.subspan(length);
        }
    }
    // Whether the pieces had no more bytes than were compared.
    bool atEnd() {
        for (; piece_ < pieces_.size(); ++piece_, within_ = 0) {
            if (within_ < pieces_[piece_].size()) return false;
        }
        return true;
    }

private:
    BytePieces pieces_;
    std::size_t piece_ = 0;
    std::size_t within_ = 0;
    bool same_ = true;
};

// The file at `target`, read whole and compared with the bytes as it is read (so nothing of it is
// kept); a failure when it is there but cannot be read, since what cannot be read must not be
// replaced.
WriteResult examine(const fs::path& target, OldFile& old, std::uint64_t largest, BytePieces bytes) {
    if (::lstat(target.c_str(), &old.info) != 0) {
        if (errno == ENOENT) return WriteResult::success();
        return WriteResult::failure(errorText(errno), true);
    }
    old.exists = true;
    if (S_ISDIR(old.info.st_mode)) return WriteResult::failure(errorText(EISDIR), true);
    if (!S_ISREG(old.info.st_mode)) return WriteResult::failure("not a regular file", true);
    DataFileReader reader(target, largest);
    if (reader.state() == DataFileReader::State::Missing) {
        old.exists = false;
        return WriteResult::success();
    }
    PiecesCompared compared(bytes);
    std::array<std::uint8_t, 65536> chunk{};
    while (reader.state() == DataFileReader::State::Open) {
        std::size_t got = reader.read(chunk);
        if (got == 0) break;
        compared.compare(std::span(chunk).first(got));
    }
    if (reader.state() != DataFileReader::State::Open) return WriteResult::failure(reader.reason(), true);
    old.same = compared.same() && compared.atEnd();
    return WriteResult::success();
}

// The write in place behind a journal, of what the file holds now: read again, whole, for the
// journal (the rare case, where a rename would not do).
WriteResult writePiecesInPlace(const DataDirectory& dir, std::string_view name, const fs::path& target,
                               BytePieces bytes, std::uint64_t largest) {
    FileContents old = readFileBounded(target, largest);
    if (!old.readable) return WriteResult::failure(old.missing ? errorText(ENOENT) : old.reason, true);
    if (bytes.size() == 1) return writeInPlace(dir, name, target, old.bytes, bytes.front());
    std::vector<std::uint8_t> joined;
    for (std::span<const std::uint8_t> piece : bytes) joined.insert(joined.end(), piece.begin(), piece.end());
    return writeInPlace(dir, name, target, old.bytes, joined);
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

WriteResult writeDataFile(const DataDirectory& dir, std::string_view name,
                          std::span<const std::uint8_t> bytes, std::uint64_t largest, HardLinks links) {
    const std::span<const std::uint8_t> whole[] = {bytes};
    return writeDataFile(dir, name, BytePieces(whole), largest, links);
}

WriteResult writeDataFile(const DataDirectory& dir, std::string_view name, BytePieces bytes,
                          std::uint64_t largest, HardLinks links) {
    Resolved resolved = followLinks(dir.path / std::string(name));
    if (!resolved.ok) return WriteResult::failure(resolved.reason);
    const fs::path& target = resolved.path;

    OldFile old;
    WriteResult examined = examine(target, old, largest, bytes);
    if (!examined.ok) return examined;
    if (old.exists && old.same) return WriteResult::success();
    if (old.exists) {
        WriteResult writable = checkWritable(target, old.info);
        if (!writable.ok) return writable;
    }
    FileSizeSignalIgnored fileSizeSignal;

    // A second name of the file would keep the old contents after a rename.
    bool secondName = old.exists && old.info.st_nlink > 1;
    if (secondName && links == HardLinks::KeepOneFile)
        return writePiecesInPlace(dir, name, target, bytes, largest);

    std::string temporary = temporaryNameFor(target);
    OwnedFd fd = makeTemporary(temporary, old.exists, old.info);
    if (!fd) {
        int error = errno;
        if (old.exists) return writePiecesInPlace(dir, name, target, bytes, largest);
        return WriteResult::failure(errorText(error));
    }
    off_t at = 0;
    for (std::span<const std::uint8_t> piece : bytes) {
        if (!writeAllAt(fd.get(), piece, at)) {
            int error = errno;
            fd.reset();
            ::unlink(temporary.c_str());
            return WriteResult::failure(errorText(error));
        }
        at += static_cast<off_t>(piece.size());
    }
    WriteResult result = putInPlace(fd, temporary, target);
    result.written = result.ok;
    result.linkBroken = result.ok && secondName;
    return result;
}

StreamingWrite::StreamingWrite(const fs::path& path, HardLinks links) {
    Resolved resolved = followLinks(path);
    if (!resolved.ok) {
        status_ = WriteResult::failure(resolved.reason);
        return;
    }
    target_ = resolved.path;
    struct stat info {};
    if (::lstat(target_.c_str(), &info) == 0) {
        exists_ = true;
        if (S_ISDIR(info.st_mode)) {
            status_ = WriteResult::failure(errorText(EISDIR), true);
            return;
        }
    } else if (errno != ENOENT) {
        status_ = WriteResult::failure(errorText(errno), true);
        return;
    }
    bool secondName = exists_ && info.st_nlink > 1;
    if (secondName && links == HardLinks::KeepOneFile) {
        inPlace_ = true;
        return;
    }
    temporary_ = temporaryNameFor(target_);
    fd_ = makeTemporary(temporary_, exists_, info);
    if (!fd_) {
        int error = errno;
        temporary_.clear();
        if (exists_) {
            inPlace_ = true;
            return;
        }
        status_ = WriteResult::failure(errorText(error));
        return;
    }
    linkBroken_ = secondName;
}

StreamingWrite::~StreamingWrite() { abandon(); }

void StreamingWrite::abandon() {
    fd_.reset();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool StreamingWrite::flushPending() {
    if (!writeAll(fd_.get(), pending_)) {
        status_ = WriteResult::failure(errorText(errno));
        abandon();
        return false;
    }
    pending_.clear();
    return true;
}

bool StreamingWrite::write(std::span<const std::uint8_t> bytes) {
    if (!status_.ok) return false;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (inPlace_ || pending_.size() < STREAM_PIECE) return true;
    return flushPending();
}

WriteResult StreamingWrite::commit() {
    if (!status_.ok) return status_;
    if (inPlace_) {
        // The journal keeps what the file holds now; a file that cannot be read is not replaced.
        FileContents old = readFileBounded(target_, LARGEST_COMPANION_FILE);
        if (!old.readable) {
            status_ = WriteResult::failure(old.missing ? errorText(ENOENT) : old.reason, true);
            return status_;
        }
        status_ = writeInPlace(DataDirectory{directoryOf(target_)}, target_.filename().string(), target_,
                               old.bytes, pending_);
        return status_;
    }
    if (!flushPending()) return status_;
    status_ = putInPlace(fd_, temporary_, target_);
    status_.linkBroken = status_.ok && linkBroken_;
    return status_;
}

}  // namespace varnolik
