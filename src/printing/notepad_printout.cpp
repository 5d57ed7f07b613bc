// The note pad printout: an empty line, "Note Pad" centred, then all 60 lines numbered 1 to 60
// straight across the four pages, each its 70 bytes as stored, and a form feed. Always 62
// lines with CR LF ends and the form feed: 4,789 bytes.
#include "printing/notepad_printout.h"

#include <cstdio>

namespace varnolik {

namespace {

constexpr std::size_t TITLE_BYTES = 2 + 36 + 8 + 2;          // the empty line and "Note Pad"
constexpr std::size_t LINE_BYTES = 7 + NOTE_TEXT_WIDTH + 2;  // number, text, line end
constexpr std::size_t PRINTOUT_BYTES = TITLE_BYTES + NOTE_LINES * LINE_BYTES + 1;

}  // namespace

std::string formatNotePadPrintout(const NotePad& pad) {
    std::string out;
    out.reserve(PRINTOUT_BYTES);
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

std::string printNotePad(const NotePad& pad, ScreenLayer& screen, const DataDirectory& dir) {
    std::string bytes = formatNotePadPrintout(pad);
    PrinterOutcome outcome = sendToPrinter(dir, bytes, screen);
    return outcome.printed() ? std::string() : notePadPrintoutFailure(outcome);
}

std::string notePadPrintoutFailure(const PrinterOutcome& outcome) {
    if (outcome.kept == 0) return "Not printed: " + outcome.problem;
    // Every byte went out and only the close failed: nothing was cut short.
    if (outcome.kept >= PRINTOUT_BYTES) return "Printout sent, but " + outcome.problem;
    // A page is out once its fifteenth line has gone; the last one only with the form feed.
    int pages = 0;
    for (int page = 1; page < NOTE_PAGES; ++page) {
        if (outcome.kept >= TITLE_BYTES + static_cast<std::size_t>(page * NOTE_ROWS_PER_PAGE) * LINE_BYTES)
            pages = page;
    }
    return "Printout cut short after " + std::to_string(pages) + " of " + std::to_string(NOTE_PAGES) +
           " pages: " + outcome.problem;
}

}  // namespace varnolik
