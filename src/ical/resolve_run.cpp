// Both files are read before either is written; the first is written before the second, so a
// failure half-way leaves two files that differ, which vdirsyncer refuses as it refuses a
// failed command: the event is left as it was on both sides and comes up again next time.
#include "ical/resolve_run.h"

#include <cerrno>
#include <ostream>
#include <span>
#include <string>

#include "files/data_directory.h"
#include "files/file_io.h"
#include "ical/vdir_conflict.h"

namespace varnolik::ical {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PREFIX = "varnolik-cli: resolve: ";

bool readInto(const fs::path& path, std::string& text, std::ostream& err) {
    FileContents contents = readFileBounded(path, LARGEST_FOREIGN_FILE);
    if (!contents.readable) {
        err << PREFIX << path.string() << ": " << (contents.missing ? errorText(ENOENT) : contents.reason)
            << "; both files left as they are\n";
        return false;
    }
    text.assign(contents.bytes.begin(), contents.bytes.end());
    return true;
}

bool write(const fs::path& path, const std::string& text, std::ostream& err) {
    const DataDirectory dir{path.has_parent_path() ? path.parent_path() : fs::path(".")};
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    WriteResult written = writeDataFile(dir, path.filename().string(), bytes, LARGEST_FOREIGN_FILE);
    if (written.ok) return true;
    err << PREFIX << "cannot write " << path.string() << ": " << written.reason << '\n';
    return false;
}

}  // namespace

ResolveStatus runResolve(const fs::path& ours, const fs::path& theirs, std::ostream& err) {
    std::string a;
    std::string b;
    if (!readInto(ours, a, err) || !readInto(theirs, b, err)) return ResolveStatus::Failed;
    Resolved resolved = resolveVersions(a, b);
    switch (resolved.outcome) {
        case Resolved::Outcome::Refused:
            err << PREFIX << resolved.reason << ": both files left as they are\n";
            return ResolveStatus::Failed;
        case Resolved::Outcome::Same:
            err << PREFIX << "the two files are the same: nothing to keep, both left as they are\n";
            return ResolveStatus::Done;
        case Resolved::Outcome::Merged:
            break;
    }
    if (!write(ours, resolved.text, err) || !write(theirs, resolved.text, err)) return ResolveStatus::Failed;
    if (resolved.kept > 0) {
        err << PREFIX << "the first file's SUMMARY and times kept in both; the second's kept beside them "
            << "for the next sync, which puts them in as a Conflict: copy\n";
    }
    return ResolveStatus::Done;
}

}  // namespace varnolik::ical
