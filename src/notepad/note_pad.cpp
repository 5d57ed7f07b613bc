// The note pad's store and its file "notepad.dat": one 72-byte record per line in use, a 16-bit
// little-endian line number then the 70 text bytes, in ascending order. A record cut short is
// kept with 255 in the missing bytes; a record naming no line 1..60 is dropped and the load goes on.
#include "notepad/note_pad.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnolik {

namespace {

constexpr std::size_t RECORD_BYTES = 2 + NOTE_TEXT_WIDTH;

// Written back under the name it was found by, so NOTEPAD.DAT stays NOTEPAD.DAT.
std::string fileNameOf(const NotePad& pad) {
    return pad.loadedFileName.empty() ? std::string(NOTE_PAD_FILE) : pad.loadedFileName;
}

}  // namespace

void clearNotePad(NotePad& pad) {
    for (int n = 1; n <= NOTE_LINES; ++n) pad.lines[n].blank();
}

void loadNotePad(NotePad& pad, const DataDirectory& dir) {
    clearNotePad(pad);
    pad.unsavedChanges = false;
    pad.loadedFileName.clear();
    pad.fileUnreadable = false;

    std::optional<std::string> name = findFileNoCase(dir, NOTE_PAD_FILE);
    if (!name) return;
    pad.loadedFileName = *name;
    FileContents file = readWholeFile(dir, *name);
    if (!file.readable) {
        pad.fileUnreadable = true;
        return;
    }

    const std::vector<std::uint8_t>& bytes = file.bytes;
    std::size_t at = 0;
    while (bytes.size() - at >= 2) {
        int n = bytes[at] | (bytes[at + 1] << 8);
        at += 2;
        if (n < 1 || n > NOTE_LINES) {
            at += std::min<std::size_t>(NOTE_TEXT_WIDTH, bytes.size() - at);
            continue;
        }
        NoteLine& line = pad.lines[n];
        line.flag() = SLOT_IN_USE;
        for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) {
            line.text(i) = at < bytes.size() ? bytes[at++] : 255;
        }
        line.terminator() = RECORD_TERMINATOR;
    }
}

WriteResult saveNotePad(NotePad& pad, const DataDirectory& dir) {
    if (pad.fileUnreadable && !pad.unsavedChanges) return WriteResult{};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(NOTE_LINES * RECORD_BYTES);
    for (int n = 1; n <= NOTE_LINES; ++n) {
        const NoteLine& line = pad.lines[n];
        if (!line.inUse()) continue;
        bytes.push_back(static_cast<std::uint8_t>(n & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) bytes.push_back(line.text(i));
    }

    std::string name = fileNameOf(pad);
    WriteResult result = writeFileAtomically(dir, name, bytes);
    if (result.ok) {
        pad.unsavedChanges = false;
        pad.fileUnreadable = false;
        pad.loadedFileName = name;
    }
    return result;
}

std::string notePadSaveFailure(const NotePad& pad, const WriteResult& result) {
    return "Cannot save " + fileNameOf(pad) + ": " + result.reason;
}

}  // namespace varnolik
