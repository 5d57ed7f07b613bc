// The note pad screen: a framed page of 15 numbered lines, a reverse-video bar over one line's
// 70 text columns, page turns with PgUp and PgDn, Ins to type a line, Del to erase, F5 to print.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/message_line.h"
#include "console/screen_layer.h"
#include "notepad/note_pad.h"

namespace varnolik {

struct NotePadView {
    std::int16_t page = 1;    // 1..4
    std::int16_t barRow = 1;  // 1..15
    // Row 20's message while it is shown; the next key takes it away.
    MessageLine message;
};

// F5: prints the pad with the screen still reading keys; the line for row 20 when it failed,
// empty when it printed. The program gives the note pad its printer.
using NotePadPrinter = std::function<std::string(const NotePad& pad, ScreenLayer& screen)>;

// Called before the screen waits for a key with none typed ahead (never while a line is typed):
// the program writes what changed, and gives the line for row 20 when that failed in a way not
// yet shown, else nothing.
using NotePadIdle = std::function<std::string()>;

// What came of the watch firing: the pad took another program's write (the page is then drawn
// anew), and the line for row 20 (a conflict the take kept), if any.
struct NotePadTake {
    bool changed = false;
    std::string message;
};
// A descriptor the screen's key wait also watches (never while a line is typed), and what to do
// when it fires.
struct NotePadWatch {
    int descriptor = -1;
    std::function<NotePadTake()> changed;
};

// Runs the screen until Esc; the note pad stays on the screen.
void runNotePad(NotePad& pad, NotePadView& view, ScreenLayer& screen, const NotePadPrinter& print,
                const NotePadIdle& idle = {}, const NotePadWatch& watch = {});

void drawNotePadScreen(const NotePad& pad, const NotePadView& view, ScreenLayer& screen);
void showNoteBar(const NotePad& pad, const NotePadView& view, ScreenLayer& screen);
void hideNoteBar(const NotePad& pad, const NotePadView& view, ScreenLayer& screen);
void dispatchNoteKey(NotePad& pad, NotePadView& view, ScreenLayer& screen, const NotePadPrinter& print,
                     KeyCode key);
void insertNote(NotePad& pad, const NotePadView& view, ScreenLayer& screen);
void eraseNote(NotePad& pad, const NotePadView& view, ScreenLayer& screen);

// Row 20 of the note pad, below the frame: a message (a printout that failed, say) with the bell,
// kept until the next key, with the hidden cursor on its first character meanwhile; clearing it
// puts the cursor back where it rested before.
void showNotePadMessage(NotePadView& view, ScreenLayer& screen, std::string_view message);
void clearNotePadMessage(NotePadView& view, ScreenLayer& screen);

}  // namespace varnolik
