// Export into a vdir, the layout khal and vdirsyncer read: one <UID>.ics per event. A file is
// rewritten only when its event changed (DTSTAMP aside), and keeps its name; files this
// directory's export wrote for slots no longer in use are removed at the end; files holding
// other UIDs are never touched, and no second file is made for a UID a file already holds. Its
// files are written as sync writes them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/data_directory.h"
#include "ical/uid.h"

namespace varnolik::sync {

class VdirWriter {
public:
    // Creates the directory when it is missing (its parent must exist); throws when it cannot.
    VdirWriter(const std::string& path, std::string directoryId);

    // One event's whole file. A file with a second hard link is replaced, not written through:
    // the other name keeps the old event, and the line returned says so ("" otherwise).
    std::string put(const std::string& uid, const std::string& text);
    // Removes the files of this directory's UIDs not put since the start whose slot `inRange`
    // says was exported. Gives a line for each file that could not be removed.
    std::vector<std::string> removeStale(const std::function<bool(const SlotRef&)>& inRange);

    int written() const { return written_; }
    int unchanged() const { return unchanged_; }
    int removed() const { return removed_; }

private:
    DataDirectory dir_;
    std::string directoryId_;
    std::map<std::string, std::string> files_;  // our UID -> the file that holds it
    std::map<std::string, bool> put_;
    int written_ = 0;
    int unchanged_ = 0;
    int removed_ = 0;
};

}  // namespace varnolik::sync
