// The whole note pad as one numbered list of 60 lines under a centred title: always 62 lines
// and a form feed, 4,789 bytes.
#pragma once

#include <string>

#include "files/data_directory.h"
#include "notepad/note_pad.h"

namespace varnolik {

std::string formatNotePadPrintout(const NotePad& pad);
void printNotePad(const NotePad& pad, const DataDirectory& dir);

}  // namespace varnolik
