// A file written as a stream and put in place only when it is whole: the text goes to a
// temporary file beside the target, which is synced and renamed over it at commit. Until then,
// and when anything fails, the old file stays as it was; the temporary file never stays behind.
#pragma once

#include <cstdio>
#include <string>

namespace varnolik::cli {

class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& target);  // throws when it cannot be started
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    void write(const std::string& text);  // throws on failure
    void commit();                        // throws on failure

private:
    std::string target_;
    std::string directory_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    unsigned mode_ = 0644;
};

}  // namespace varnolik::cli
