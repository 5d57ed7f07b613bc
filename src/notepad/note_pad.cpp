// The note pad's store and its file "notepad.dat": one 72-byte record per line in use, a 16-bit
// little-endian line number then the 70 text bytes, in ascending order. A record cut short is
// kept with 255 in the missing bytes; a whole record naming no line 1..60 makes the file one
// that is not ours, which is never replaced.
#include "notepad/note_pad.h"

#include <optional>

#include "files/record_file.h"

namespace varnolik {

void clearNotePad(NotePad& pad) {
    for (int n = 1; n <= NOTE_LINES; ++n) pad.lines[n].blank();
}

std::vector<std::uint8_t> notePadFileBytes(const NotePad& pad) { return encodeRecords(pad.lines); }

bool notePadHasUnsavedChanges(const NotePad& pad) { return notePadFileBytes(pad) != pad.savedImage; }

void loadNotePad(NotePad& pad, const DataDirectory& dir) {
    clearNotePad(pad);
    if (!loadRecordFile(pad, dir, NOTE_PAD_FILE, pad.lines, std::nullopt, "not a note pad file", [](int) {}))
        clearNotePad(pad);
}

WriteResult saveNotePad(NotePad& pad, const DataDirectory& dir) {
    return saveStoreFile(pad, dir, storeFileName(pad, NOTE_PAD_FILE), notePadFileBytes(pad));
}

}  // namespace varnolik
