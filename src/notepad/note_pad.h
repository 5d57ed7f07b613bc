// The note pad: 60 lines of 70 characters, line (page - 1) * 15 + row, kept in "notepad.dat"
// as records of a 16-bit little-endian line number and the 70 text bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/text_record.h"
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
    // The pad as its file held it when loaded or last saved, in the file's form: the pad has
    // unsaved changes exactly when it would now write something else.
    std::vector<std::uint8_t> savedImage;
    std::string loadedFileName;  // the name the file was found under, possibly in capitals
    // The file was there but could not be read: the pad shows empty, the file is never
    // replaced, and readProblem says why ("Cannot read notepad.dat: Permission denied").
    bool fileUnreadable = false;
    std::string readProblem;
};

void clearNotePad(NotePad& pad);
void loadNotePad(NotePad& pad, const DataDirectory& dir);
// The bytes notepad.dat gets for this pad: a record per line in use, in line order.
std::vector<std::uint8_t> notePadFileBytes(const NotePad& pad);
// Whether the pad would write anything other than what its file held when loaded or last saved.
bool notePadHasUnsavedChanges(const NotePad& pad);
// Writes every line in use; a file that already holds exactly that is not written again. The
// old file stays as it was when this fails; a file that could not be read is never written (a
// save with changes then fails, unreadable, with the read's reason).
WriteResult saveNotePad(NotePad& pad, const DataDirectory& dir);
// The line for row 22 or standard error when saveNotePad failed: "Cannot save notepad.dat: "
// and the reason, or the readProblem of a pad whose file could not be read.
std::string notePadSaveFailure(const NotePad& pad, const WriteResult& result);

}  // namespace varnolik
