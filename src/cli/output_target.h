// Where export's -o may not write: over a file the calendar or the companion keeps in the data
// directory (a month file, present or not and in any case, the note pad, the printer file, the
// hidden .varnolik files), wherever the path and its symbolic links lead into that directory.
#pragma once

#include <string>

#include "files/data_directory.h"

namespace varnolik::cli {

// "-" is standard output.
bool isStandardOutput(const std::string& target);

// What the target is to the data directory, when it is one of its own files; empty otherwise.
std::string ownFileOfDataDirectory(const std::string& target, const DataDirectory& dir);

}  // namespace varnolik::cli
