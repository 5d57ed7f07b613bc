// The -o file: written as a stream and put in place only when it is whole, through the files
// layer's writer (a symbolic link is followed, the file keeps its mode and owner). Until commit,
// and when anything fails, the old file stays as it was; no temporary file stays behind.
#pragma once

#include <memory>
#include <string>

#include "files/safe_writer.h"

namespace varnolik::cli {

class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& target);  // throws when it cannot be started
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    void write(const std::string& text);  // throws on failure
    // Throws on failure; true when a second hard link of the file kept the old contents.
    bool commit();

private:
    std::string target_;
    std::unique_ptr<StreamingWrite> file_;
};

}  // namespace varnolik::cli
