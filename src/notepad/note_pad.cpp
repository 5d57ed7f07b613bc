// The note pad's store and its file "notepad.dat": one 72-byte record per line in use, a 16-bit
// little-endian line number then the 70 text bytes, in ascending order. A record cut short is
// kept with 255 in the missing bytes; a whole record naming no line 1..60 makes the file one
// that is not ours, which is never replaced.
#include "notepad/note_pad.h"

#include <optional>
#include <string>
#include <utility>

#include "files/journal.h"
#include "files/record_file.h"

namespace varnolik {

void clearNotePad(NotePad& pad) {
    for (int n = 1; n <= NOTE_LINES; ++n) pad.lines[n].blank();
}

std::vector<std::uint8_t> notePadFileBytes(const NotePad& pad) { return encodeRecords(pad.lines); }

bool notePadHasUnsavedChanges(const NotePad& pad) { return notePadFileBytes(pad) != pad.savedImage; }

void loadNotePad(NotePad& pad, const DataDirectory& dir) {
    clearNotePad(pad);
    forgetStoreFile(pad);

    std::optional<std::string> name = findFileNoCase(dir, NOTE_PAD_FILE);
    if (!name) return;
    pad.loadedFileName = *name;
    if (std::optional<std::string> problem = damagedJournalProblem(dir, *name)) {
        markStoreFileUnreadable(pad, *name, *problem);
        return;
    }
    FileContents file = readWholeFile(dir, *name);
    if (file.missing) return;
    std::optional<std::uint16_t> foreign;
    if (file.readable) {
        BytesReader records(file.bytes);
        foreign = decodeRecords(records, pad.lines, std::nullopt, [](int) {});
    }
    if (foreign || !file.readable) {
        clearNotePad(pad);
        markStoreFileUnreadable(pad, *name, foreign ? "not a note pad file" : file.reason);
        return;
    }
    pad.savedImage = notePadFileBytes(pad);
    pad.fileRead = true;
    pad.fileImage = std::move(file.bytes);
}

WriteResult saveNotePad(NotePad& pad, const DataDirectory& dir) {
    return saveStoreFile(pad, dir, storeFileName(pad, NOTE_PAD_FILE), notePadFileBytes(pad));
}

}  // namespace varnolik
