// The note pad: 60 lines of 70 characters, line (page - 1) * 15 + row, kept in "notepad.dat"
// as records of a 16-bit little-endian line number and the 70 text bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "files/data_directory.h"
#include "files/store_file.h"
#include "text/text_record.h"

namespace varnolik {

inline constexpr int NOTE_TEXT_WIDTH = 70;
inline constexpr int NOTE_LINES = 60;
inline constexpr int NOTE_PAGES = 4;
inline constexpr int NOTE_ROWS_PER_PAGE = 15;
inline constexpr const char* NOTE_PAD_FILE = "notepad.dat";

using NoteLine = TextRecord<NOTE_TEXT_WIDTH>;

// The file bookkeeping is the StoreFile the pad is.
struct NotePad : StoreFile {
    std::array<NoteLine, NOTE_LINES + 1> lines{};  // line 0 is never used
};

void clearNotePad(NotePad& pad);
void loadNotePad(NotePad& pad, const DataDirectory& dir);
// The bytes notepad.dat gets for this pad: a record per line in use, in line order.
std::vector<std::uint8_t> notePadFileBytes(const NotePad& pad);
// Whether the pad would write anything other than what its file held when loaded or last saved.
bool notePadHasUnsavedChanges(const NotePad& pad);
// Writes every line in use, as saveStoreFile does: the pad stays as it is either way, and a
// failure's message is the line for row 22 or standard error.
WriteResult saveNotePad(NotePad& pad, const DataDirectory& dir);

}  // namespace varnolik
