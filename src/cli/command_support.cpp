// The report sink, the output writer and the data directory check.
#include "cli/command_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "appointments/month_file.h"
#include "files/file_io.h"
#include "notepad/note_pad.h"

namespace varnolik::cli {

namespace {

// Guards the two ends of a command's work: the directory is checked before anything is read, and
// output is checked once it is written. Standard output is buffered, so a write that seemed to
// succeed can still fail later; a command that uses writeOut has to end with finishOutput.
// Failures throw with errno's text, while messages for the user go to standard error.
[[noreturn]] void outputFailed() {
    throw std::runtime_error(std::string("cannot write the output: ") + errorText(errno));
}

}  // namespace

void requireDataDirectory(const CliContext& context) {
    struct stat info {};
    const std::string path = context.dir.path.string();
    // stat follows symbolic links, so a link to a directory passes the next check too.
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot use the directory " + path + ": " + errorText(errno));
    if (!S_ISDIR(info.st_mode)) throw std::runtime_error("cannot use " + path + ": not a directory");
    // Reading lets the names be listed and searching lets the files inside be opened, so both are
    // needed. Write permission is not asked for: a read-only directory passes.
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        throw std::runtime_error("cannot read the directory " + path + ": " + errorText(errno));
}

void noteIfNoCalendar(const DataDirectory& dir) {
    std::error_code error;
    std::filesystem::directory_iterator entries(dir.path, error);
    if (error) return;  // the command says what is wrong with the directory itself
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        if (isMonthFileName(name) || sameNameNoCase(name, NOTE_PAD_FILE) || name.starts_with(".varnolik."))
            return;
    }
    std::filesystem::path shown = std::filesystem::absolute(dir.path, error).lexically_normal();
    if (error || shown.empty()) shown = dir.path;
    // A normalised path can end in a slash: "." in /home/u becomes "/home/u/", whose file name is
    // empty, and its parent is "/home/u". The root keeps its slash.
    if (shown.has_filename() == false && shown.has_parent_path() && shown != shown.root_path())
        shown = shown.parent_path();
    report("note: " + shown.string() +
           " holds no calendar (no month file, no note pad); name the data directory with -C DIR");
}

void report(std::string_view text) {
    std::fprintf(stderr, "varnolik-cli: %.*s\n", static_cast<int>(text.size()), text.data());
}

void reportUsage(std::string_view command, std::string_view text) {
    std::fprintf(stderr, "varnolik-cli: %.*s: %.*s\nvarnolik-cli: see varnolik-cli %.*s --help\n",
                 static_cast<int>(command.size()), command.data(), static_cast<int>(text.size()), text.data(),
                 static_cast<int>(command.size()), command.data());
}

void writeOut(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) outputFailed();
}

void finishOutput() {
    // The stream remembers an earlier error, so ferror catches a failure even when nothing is left
    // to flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) outputFailed();
}

}  // namespace varnolik::cli
