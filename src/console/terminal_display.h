// The terminal backend on ncursesw: raw keys decoded into PC pairs, the cell model painted as
// code-page-437 glyphs, only what changed sent, the terminal restored however the program ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/display.h"

namespace varnolik {

// Why the calendar cannot run here (standard input or output not a terminal, TERM unset or
// unknown), as one line for standard error; nothing when it can.
std::optional<std::string> terminalProblem();

class TerminalDisplay : public Display {
public:
    // Takes over the terminal. Throws std::runtime_error with a one-line reason if it cannot.
    static std::unique_ptr<TerminalDisplay> open();
    ~TerminalDisplay() override;

    void present(const ScreenModel& model) override;
    RawKey waitKey() override;
    void bell() override;
    void presentNow(const ScreenModel& model) override;
    OutputWait waitForOutput(int fd, int timeoutMs) override;

    // Gives the terminal back as it was found; safe to call more than once.
    void restore();

private:
    TerminalDisplay();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace varnolik
