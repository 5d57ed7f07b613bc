// The note pad: 60 lines of 70 characters, line (page - 1) * 15 + row, kept in "notepad.dat"
// as records of a 16-bit little-endian line number and the 70 text bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "appointments/text_record.h"
#include "files/data_directory.h"

namespace varnolik {

inline constexpr int NOTE_TEXT_WIDTH = 70;
inline constexpr int NOTE_LINES = 60;
inline constexpr int NOTE_PAGES = 4;
inline constexpr int NOTE_ROWS_PER_PAGE = 15;
inline constexpr const char* NOTE_PAD_FILE = "notepad.dat";

using NoteLine = TextRecord<NOTE_TEXT_WIDTH>;

struct NotePad {
    std::array<NoteLine, NOTE_LINES + 1> lines{};  // line 0 is never used
    bool unsavedChanges = false;
    std::string loadedFileName;  // the name the file was found under, possibly in capitals
    // The file was there but could not be read: the pad shows empty, and a save without changes
    // must not write that emptiness over what the file holds.
    bool fileUnreadable = false;
};

void clearNotePad(NotePad& pad);
void loadNotePad(NotePad& pad, const DataDirectory& dir);
// Writes every line in use; the old file stays as it was when this fails, and when it could not
// be read and nothing has been changed since.
WriteResult saveNotePad(NotePad& pad, const DataDirectory& dir);
// "Cannot save notepad.dat: " and the reason a save gave, under the name the pad is saved by.
std::string notePadSaveFailure(const NotePad& pad, const WriteResult& result);

}  // namespace varnolik
