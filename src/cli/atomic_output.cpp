// The -o writer: the files layer's streaming write with the command's own words for a failure.
#include "cli/atomic_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "files/file_io.h"

namespace varnolik::cli {

namespace {

std::runtime_error failure(const std::string& target, const WriteResult& result) {
    return std::runtime_error("cannot write " + target + ": " + result.reason);
}

// A new file cannot be made where the directory takes none: that directory is what to name.
std::runtime_error startFailure(const std::string& target, const StreamingWrite& file) {
    std::filesystem::path path = file.target().empty() ? std::filesystem::path(target) : file.target();
    std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT && ::access(directory.c_str(), W_OK) != 0) {
        return std::runtime_error("cannot write " + target + ": its directory " + directory.string() +
                                  " takes no new file (" + errorText(errno) + ")");
    }
    return failure(target, file.status());
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& target)
    : target_(target), file_(std::make_unique<StreamingWrite>(target, HardLinks::Break)) {
    if (!file_->status().ok) throw startFailure(target_, *file_);
    target_ = file_->target().string();
}

AtomicOutput::~AtomicOutput() = default;

void AtomicOutput::write(const std::string& text) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!file_->write(bytes)) throw failure(target_, file_->status());
}

bool AtomicOutput::commit() {
    WriteResult result = file_->commit();
    if (!result.ok) throw failure(target_, result);
    return result.linkBroken;
}

}  // namespace varnolik::cli
