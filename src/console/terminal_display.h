// The terminal backend on ncursesw: raw keys decoded into PC pairs, the cell model painted as
// code-page-437 glyphs, only what changed sent, the terminal restored however the program ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/display.h"

namespace varnolik {

// Why the calendar cannot run here (standard input or output not a terminal, TERM unset or
// unknown), as one line for standard error; nothing when it can.
std::optional<std::string> terminalProblem();

// Writes text to standard error. A terminal there that has stopped reading is given a short
// while to take it, not the rest of time.
void reportOnStandardError(std::string_view text);

class TerminalDisplay : public Display {
public:
    // Takes over the terminal. Throws std::runtime_error with a one-line reason if it cannot.
    static std::unique_ptr<TerminalDisplay> open();
    ~TerminalDisplay() override;

    void present(const ScreenModel& model) override;
    RawKey waitKey() override;
    std::optional<RawKey> waitKeyOrReadable(int watched) override;
    bool keyTypedAhead() override;
    void bell() override;
    void presentNow(const ScreenModel& model) override;
    OutputWait waitForOutput(int fd, int timeoutMs) override;

    // Gives the terminal back as it was found; safe to call more than once. A terminal that has
    // stopped reading is given a short while for it. From then until the program ends, Ctrl+Z
    // is ignored and a stop signal only takes note: the run is over.
    void restore();

private:
    TerminalDisplay();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace varnolik
