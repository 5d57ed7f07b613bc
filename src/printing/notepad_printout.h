// The whole note pad as one numbered list of 60 lines under a centred title: always 62 lines
// and a form feed, 4,789 bytes.
#pragma once

#include <string>

#include "console/screen_layer.h"
#include "files/data_directory.h"
#include "notepad/note_pad.h"
#include "printing/printer_device.h"

namespace varnolik {

std::string formatNotePadPrintout(const NotePad& pad);
// Prints the note pad, waiting for a slow printer while the keyboard is still read. The line
// for row 20 when it failed ("Not printed: LPT1: ...", or the pages that got out); empty when
// everything was printed.
std::string printNotePad(const NotePad& pad, ScreenLayer& screen, const DataDirectory& dir);
// The line for a note pad printout that failed this way.
std::string notePadPrintoutFailure(const PrinterOutcome& outcome);

}  // namespace varnolik
