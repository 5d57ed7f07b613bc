// The merge of a note pad another program wrote while the calendar held it, line by line
// against the file as the calendar last read or wrote it: a line only the other program changed
// takes theirs, one only the calendar changed keeps the calendar's, and one both changed
// differently keeps the calendar's with the other text on the pad's first free line as
// "Conflict: " and the text; on a full pad it is handed back for a recovery file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/data_directory.h"
#include "files/store_file.h"
#include "notepad/note_pad.h"
#include "text/record_merge.h"

namespace varnolik {

using NoteConflict = RecordConflict<NOTE_TEXT_WIDTH>;

// Merges into `ours` what `theirs` changed since `base`. Gives the conflicts in line order.
std::vector<NoteConflict> mergeNotePad(const NotePad& base, const NotePad& theirs, NotePad& ours);

// The line for row 20: the first conflict (the first that found no free line, if any) as
// "Conflict kept: page 1 line 3 Ribbon moved to page 2 line 1", or to `copy`; where no copy could
// be kept, `lost` says why and the line says so.
std::string noteConflictLine(const std::vector<NoteConflict>& conflicts, std::string_view copy,
                             std::string_view lost = {});

// takeMonthFile's twin for the note pad: what another program wrote since the pad read or wrote
// it, merged line by line; the other texts that found no free line go to a recovery file.
FileTake takeNotePadFile(NotePad& pad, const DataDirectory& dir);
// The calendar's save of the pad: with changes, first what another program wrote is taken.
WriteResult saveNotePadMerging(NotePad& pad, const DataDirectory& dir, FileTake& took);

}  // namespace varnolik
