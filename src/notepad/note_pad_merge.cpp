// The note pad's line-by-line merge and its take of what another program wrote: the records'
// merge, with a conflict on the first free line of the whole pad.
#include "notepad/note_pad_merge.h"

#include <optional>
#include <utility>

#include "files/record_file.h"
#include "files/state_directory.h"

namespace varnolik {

namespace {

int firstFreeLine(const std::array<NoteLine, NOTE_LINES + 1>& lines, int) {
    for (int n = 1; n <= NOTE_LINES; ++n) {
        if (!lines[static_cast<std::size_t>(n)].inUse()) return n;
    }
    return 0;
}

std::string lineLabel(int line) {
    std::string label = "page ";
    label += std::to_string((line - 1) / NOTE_ROWS_PER_PAGE + 1);
    label += " line ";
    label += std::to_string((line - 1) % NOTE_ROWS_PER_PAGE + 1);
    return label;
}

}  // namespace

std::vector<NoteConflict> mergeNotePad(const NotePad& base, const NotePad& theirs, NotePad& ours) {
    return mergeRecords(base.lines, theirs.lines, ours.lines, firstFreeLine);
}

std::string noteConflictLine(const std::vector<NoteConflict>& conflicts, std::string_view copy,
                             std::string_view lost) {
    return conflictLine(conflicts, lineLabel, copy, lost);
}

// Merges straight into `pad`. When there is no other write to take, the pad is untouched and the
// result is an empty FileTake.
FileTake takeNotePadFile(NotePad& pad, const DataDirectory& dir) {
    FileTake took;
    NotePad base;
    NotePad theirs;
    std::optional<OtherWrite> write =
        readOtherWrite(pad, dir, NOTE_PAD_FILE, base.lines, theirs.lines, std::nullopt);
    if (!write) return took;
    std::vector<NoteConflict> conflicts = mergeNotePad(base, theirs, pad);
    // The bytes passed on are those of their pad, not of the merged one.
    tookOtherWrite(pad, std::move(*write), notePadFileBytes(theirs));
    took.taken = true;
    std::vector<std::uint8_t> unplaced = unplacedRecords(conflicts);
    RecoveryFile copy;
    if (!unplaced.empty()) copy = writeRecoveryFile(dir, NOTE_PAD_FILE, unplaced);
    took.conflict = noteConflictLine(conflicts, copy.path.string(), copy.ok ? "" : copy.reason);
    return took;
}

// The take must come before the save, or the save would overwrite what the other program wrote. A
// pad without changes skips the take and resets `took`.
WriteResult saveNotePadMerging(NotePad& pad, const DataDirectory& dir, FileTake& took) {
    took = notePadHasUnsavedChanges(pad) ? takeNotePadFile(pad, dir) : FileTake{};
    return saveNotePad(pad, dir);
}

}  // namespace varnolik
