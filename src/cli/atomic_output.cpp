// The -o writer: the files layer's streaming write with the command's own words for a failure.
#include "cli/atomic_output.h"

#include <stdexcept>

namespace varnolik::cli {

namespace {

std::runtime_error failure(const std::string& target, const WriteResult& result) {
    return std::runtime_error("cannot write " + target + ": " + result.reason);
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& target)
    : target_(target), file_(std::make_unique<StreamingWrite>(target, HardLinks::Break)) {
    if (!file_->status().ok) throw failure(target_, file_->status());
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
