// The note pad's store and its file "notepad.dat": one 72-byte record per line in use, a 16-bit
// little-endian line number then the 70 text bytes, in ascending order. A record cut short is
// kept with 255 in the missing bytes; a record naming no line 1..60 is dropped and the load goes on.
#include "notepad/note_pad.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnolik {

namespace {

constexpr std::size_t RECORD_BYTES = 2 + NOTE_TEXT_WIDTH;

constexpr std::size_t MESSAGE_WIDTH = 79;

std::string oneLine(std::string message) {
    for (char& c : message) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    if (message.size() > MESSAGE_WIDTH) message.resize(MESSAGE_WIDTH);
    return message;
}

// Written back under the name it was found by, so NOTEPAD.DAT stays NOTEPAD.DAT.
std::string fileNameOf(const NotePad& pad) {
    return pad.loadedFileName.empty() ? std::string(NOTE_PAD_FILE) : pad.loadedFileName;
}

}  // namespace

void clearNotePad(NotePad& pad) {
    for (int n = 1; n <= NOTE_LINES; ++n) pad.lines[n].blank();
}

std::vector<std::uint8_t> notePadFileBytes(const NotePad& pad) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(NOTE_LINES * RECORD_BYTES);
    for (int n = 1; n <= NOTE_LINES; ++n) {
        const NoteLine& line = pad.lines[n];
        if (!line.inUse()) continue;
        bytes.push_back(static_cast<std::uint8_t>(n & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) bytes.push_back(line.text(i));
    }
    return bytes;
}

bool notePadHasUnsavedChanges(const NotePad& pad) { return notePadFileBytes(pad) != pad.savedImage; }

void loadNotePad(NotePad& pad, const DataDirectory& dir) {
    clearNotePad(pad);
    pad.savedImage.clear();
    pad.loadedFileName.clear();
    pad.fileUnreadable = false;
    pad.readProblem.clear();

    std::optional<std::string> name = findFileNoCase(dir, NOTE_PAD_FILE);
    if (!name) return;
    pad.loadedFileName = *name;
    DataFileReader file(dir, *name);
    auto unreadable = [&] {
        clearNotePad(pad);
        pad.fileUnreadable = true;
        pad.readProblem = oneLine("Cannot read " + *name + ": " + file.reason());
    };
    if (file.state() == DataFileReader::State::Missing) return;
    if (file.state() == DataFileReader::State::Unreadable) return unreadable();

    // Read as it goes: a record at a time, whatever the file's length.
    for (;;) {
        std::array<std::uint8_t, 2> number{};
        if (file.read(number) < 2) break;
        int n = number[0] | (number[1] << 8);
        std::array<std::uint8_t, NOTE_TEXT_WIDTH> text{};
        std::size_t got = file.read(text);
        if (n < 1 || n > NOTE_LINES) continue;
        NoteLine& line = pad.lines[n];
        line.flag() = SLOT_IN_USE;
        for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) line.text(i) = i <= got ? text[i - 1] : 255;
        line.terminator() = RECORD_TERMINATOR;
    }
    if (file.state() == DataFileReader::State::Unreadable) return unreadable();
    pad.savedImage = notePadFileBytes(pad);
}

WriteResult saveNotePad(NotePad& pad, const DataDirectory& dir) {
    std::vector<std::uint8_t> bytes = notePadFileBytes(pad);
    bool changed = bytes != pad.savedImage;
    if (pad.fileUnreadable) {
        if (!changed) return WriteResult{};
        return WriteResult{false, pad.readProblem, true};
    }
    std::string name = fileNameOf(pad);
    WriteResult result = writeDataFile(dir, name, bytes);
    if (result.ok) {
        pad.savedImage = std::move(bytes);
        pad.loadedFileName = name;
    } else if (!changed) {
        // Nothing typed is at stake: the file, or its absence, is what the pad was loaded from.
        return WriteResult{};
    }
    return result;
}

std::string notePadSaveFailure(const NotePad& pad, const WriteResult& result) {
    if (pad.fileUnreadable) return pad.readProblem;
    if (result.unreadable) return oneLine("Cannot read " + fileNameOf(pad) + ": " + result.reason);
    return oneLine("Cannot save " + fileNameOf(pad) + ": " + result.reason);
}

}  // namespace varnolik
