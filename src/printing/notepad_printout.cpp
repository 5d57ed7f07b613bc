// The note pad printout: an empty line, "Note Pad" centred, then all 60 lines numbered 1 to 60
// straight across the four pages, each its 70 bytes as stored, and a form feed. Always 62
// lines with CR LF ends and the form feed: 4,789 bytes.
#include "printing/notepad_printout.h"

#include <cstdio>

#include "printing/printer_device.h"

namespace varnolik {

std::string formatNotePadPrintout(const NotePad& pad) {
    std::string out;
    out.reserve(4789);
    out += "\r\n";
    out.append(36, ' ');
    out += "Note Pad\r\n";
    for (int n = 1; n <= NOTE_LINES; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "   %2d. ", n);
        out += number;
        for (std::size_t i = 1; i <= NOTE_TEXT_WIDTH; ++i) out += static_cast<char>(pad.lines[n].text(i));
        out += "\r\n";
    }
    out += '\f';
    return out;
}

void printNotePad(const NotePad& pad, const DataDirectory& dir) {
    sendToPrinter(dir, formatNotePadPrintout(pad));
}

}  // namespace varnolik
