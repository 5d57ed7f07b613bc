// Reading a file a buffer at a time, and whole with a limit: one of ours is small, so a file far
// larger than it can be is given up on before it takes minutes and memory. A foreign file (a
// vdir's event, an import's input) is read the same way, against a limit of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/data_directory.h"
#include "files/file_io.h"

namespace varnolik {

DataFileReader::DataFileReader(const DataDirectory& dir, std::string_view name, std::uint64_t largest)
    : DataFileReader(dir.path / std::string(name), largest) {}

DataFileReader::DataFileReader(const std::filesystem::path& path, std::uint64_t largest, FileKinds kinds)
    : largest_(largest) {
    // O_NONBLOCK: a FIFO under the file's name must not hang the start-up. A read that takes a
    // stream waits for its writer, as any reader of a pipe does.
    int flags = O_RDONLY | O_CLOEXEC | (kinds == FileKinds::AnyStream ? 0 : O_NONBLOCK);
    if (kinds == FileKinds::RegularNoFollow) flags |= O_NOFOLLOW;
    fd_ = OwnedFd(::open(path.c_str(), flags));
    if (!fd_) {
        if (errno == ENOENT) return;
        fail(errorText(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
        fail(errorText(errno));
    } else if (S_ISDIR(info.st_mode)) {
        fail(errorText(EISDIR));
    } else if (!S_ISREG(info.st_mode) && kinds != FileKinds::AnyStream) {
        fail("not a regular file");
    } else if (static_cast<std::uint64_t>(info.st_size) > largest_) {
        fail(errorText(EFBIG));
    } else {
        state_ = State::Open;
        size_ = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
}

DataFileReader::~DataFileReader() = default;

void DataFileReader::fail(std::string reason) {
    state_ = State::Unreadable;
    reason_ = std::move(reason);
    fd_.reset();
}

std::size_t DataFileReader::read(std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size() && state_ == State::Open) {
        if (begin_ == end_) {
            if (atEnd_) break;
            // A read as large as the buffer goes straight to where it is wanted.
            const bool direct = into.size() - filled >= buffer_.size();
            std::uint8_t* to = direct ? into.data() + filled : buffer_.data();
            ssize_t got = ::read(fd_.get(), to, direct ? into.size() - filled : buffer_.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                fail(errorText(errno));
                return 0;
            }
            if (got == 0) {
                atEnd_ = true;
                break;
            }
            total_ += static_cast<std::uint64_t>(got);
            // The size was checked on opening; a file that grows past it while it is read is
            // no more ours than one that was that large to begin with.
            if (total_ > largest_) {
                fail(errorText(EFBIG));
                return 0;
            }
            if (direct) {
                filled += static_cast<std::size_t>(got);
                continue;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        std::size_t take = std::min(into.size() - filled, end_ - begin_);
        std::memcpy(into.data() + filled, buffer_.data() + begin_, take);
        begin_ += take;
        filled += take;
    }
    return state_ == State::Unreadable ? 0 : filled;
}

FileContents readFileBounded(const std::filesystem::path& path, std::uint64_t largest, FileKinds kinds) {
    FileContents contents;
    DataFileReader reader(path, largest, kinds);
    // The file as large as it was when opened, read into its place at once; what it grew by
    // since comes after.
    contents.bytes.resize(static_cast<std::size_t>(reader.size()));
    contents.bytes.resize(reader.read(contents.bytes));
    std::array<std::uint8_t, 65536> chunk{};
    while (reader.state() == DataFileReader::State::Open) {
        std::size_t got = reader.read(chunk);
        if (got == 0) break;
        contents.bytes.insert(contents.bytes.end(), chunk.begin(),
                              chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    contents.missing = reader.state() == DataFileReader::State::Missing;
    contents.readable = reader.state() == DataFileReader::State::Open;
    contents.reason = reader.reason();
    if (!contents.readable) contents.bytes.clear();
    return contents;
}

FileContents readWholeFile(const DataDirectory& dir, std::string_view name, std::uint64_t largest) {
    return readFileBounded(dir.path / std::string(name), largest);
}

}  // namespace varnolik
