// Any bytes at all as notepad.dat: the load touches nothing outside lines 1..60, leaves every
// line free or in use with its terminator in place, and a save followed by a second load gives
// back exactly the lines it loaded.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_directory.h"
#include "notepad/note_pad.h"

using namespace varnolik;

namespace {

NotePad pad;
NotePad reloaded;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DataDirectory dir{fuzzing::scratchDirectory()};
    fuzzing::writeInput(dir.path / NOTE_PAD_FILE, data, size);

    const NoteLine untouched = pad.lines[0];
    loadNotePad(pad, dir);
    check(std::memcmp(&pad.lines[0], &untouched, sizeof untouched) == 0);
    check(pad.loadedFileName == NOTE_PAD_FILE);
    if (pad.fileUnreadable) {
        // Records that name no line: not a note pad, shown empty and never written over.
        check(pad.readProblem == "Cannot read notepad.dat: not a note pad file");
        for (int n = 1; n <= NOTE_LINES; ++n) check(!pad.lines[n].inUse());
        return 0;
    }
    check(!notePadHasUnsavedChanges(pad));
    for (int n = 1; n <= NOTE_LINES; ++n) {
        const NoteLine& line = pad.lines[n];
        check(line.flag() == SLOT_IN_USE || line.flag() == ' ');
        check(line.bytes[NOTE_TEXT_WIDTH + 1] == RECORD_TERMINATOR);
    }

    NotePad saved = pad;
    check(saveNotePad(saved, dir).ok);
    loadNotePad(reloaded, dir);
    for (int n = 1; n <= NOTE_LINES; ++n) check(reloaded.lines[n].bytes == pad.lines[n].bytes);
    return 0;
}
