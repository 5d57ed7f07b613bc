// What the terminal backend keeps while it runs, one struct shared by its files: the start-up
// and shutdown (terminal_display.cpp), the keys (terminal_input.cpp) and the painting
// (terminal_paint.cpp). Each member is written by the file whose group it stands in; only the
// terminal backend's files include this.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/display.h"
#include "console/input_decoder.h"
#include "console/terminal_display.h"
#include "console/terminal_signals.h"
#include "console/terminal_terminfo.h"

namespace varnolik {

struct TerminalDisplay::State {
    // Start-up and shutdown.
    terminal_terminfo::PreparedCurses curses;  // curses as the check started it, then ours
    bool engaged = false;                      // between start and stop: handlers, pipe, saved modes
    bool active = false;                       // curses is running
    bool utf8 = false;
    struct termios saved {};
    bool haveSaved = false;
    terminal_signals::SignalHandlers handlers;
    // Written after endwin on a terminal with no alternate screen (the Linux console): the
    // calendar's exit clears the screen, and without this its last frame would stay there.
    std::string clearAtExit;
    // What ends the full-screen mode (attributes, cursor, alternate screen), for giving back a
    // terminal that curses can no longer be trusted with.
    std::string resetBytes;

    // Input.
    int wakeRead = -1;  // the handlers' self-pipe
    std::unique_ptr<InputDecoder> decoder;
    // The decoder's clock: milliseconds spent waiting in poll(), so the hold after an Esc
    // counts only time spent listening. Keys typed ahead wait in the terminal while earlier
    // ones are handled, and a sequence cut in two by a read must not fall apart because the
    // program was busy before it read the rest.
    std::int64_t listenedMs = 0;
    // How many of the first bytes read were typed before raw mode, while the terminal still
    // turned Enter's carriage return into a line feed.
    std::size_t cookedBytes = 0;

    // Painting.
    std::array<wchar_t, 256> wideGlyph{};
    int rows = 0;
    int columns = 0;
    bool tooSmall = false;
    bool noticeShown = false;
    bool hasModel = false;
    ScreenModel model{};
    int cursorVisibility = -1;  // what curs_set was last told; -1 when unknown

    // terminal_display.cpp: the start-up in its steps, in the order start takes them, and the
    // shutdown.
    void start(TerminalDisplay* owner);
    void readLocale();
    void saveModes();
    void installHandlers();
    void startCurses();
    void setCursesModes();
    void setRawModes();
    void prepareGiveBack();
    void registerExitHooks(TerminalDisplay* owner);
    void stop();
    void giveBackAbandoned();
    bool usable() const { return active && terminal_signals::terminalAbandoned == 0; }

    // terminal_input.cpp
    void startDecoder();
    // Waits for input; with `output`, also for it to take bytes (the result says whether it
    // can); with `watched`, also for that to have something to read (watchedReady says so).
    bool wait(int timeoutMs, int output = -1, int watched = -1);
    bool watchedReady = false;
    void readInput();
    void hangUp();
    void throwIfStopped() const {
        if (terminal_signals::stopSignal != 0) throw StopRequested{terminal_signals::stopSignal};
    }
    bool keyReady() const { return !tooSmall && decoder->hasKey(); }

    // terminal_paint.cpp
    void chooseGlyphs();
    void paintFirst();
    void readSize();
    void paint();
    void putCell(int row, int column, const Cell& cell);
    void showNotice();
    void onResized();
    void show(const ScreenModel& shown, bool evenWithKeysWaiting);
};

}  // namespace varnolik
