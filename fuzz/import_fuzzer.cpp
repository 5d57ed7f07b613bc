// Any bytes at all as an iCalendar file to import: the import must end with one of its statuses,
// leave only well-formed month files behind, and a second import of the same bytes must find
// everything already there (nothing imported, nothing changed).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "appointments/month_file.h"
#include "fuzz_directory.h"
#include "ical/import_run.h"

using namespace varnolik;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void emptyDirectory(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(entry.path());
}

int importOnce(const DataDirectory& dir, const std::string& bytes, ical::ImportCounts& counts) {
    ical::ImportOptions options;
    options.files = {"-"};
    std::istringstream in(bytes);
    std::ostringstream out;
    std::ostringstream err;
    return ical::runImport(options, dir, Date{2026, 1, 10}, in, out, err, &counts);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DataDirectory dir{fuzzing::scratchDirectory()};
    emptyDirectory(dir.path);
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    ical::ImportCounts first;
    int status = importOnce(dir, bytes, first);
    check(status == 0 || status == 1 || status == 3);
    if (status == 1) return 0;

    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 7 || name.substr(name.size() - 7) != "apt.dat") continue;
        check(std::filesystem::file_size(entry.path()) % 34 == 0);
    }

    ical::ImportCounts second;
    status = importOnce(dir, bytes, second);
    check(status == 0 || status == 3);
    check(second.imported == 0 && second.changed == 0);
    check(second.unchanged == first.imported + first.changed + first.unchanged);
    return 0;
}
