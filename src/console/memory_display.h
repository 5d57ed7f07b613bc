// A display for tests: keys come from a script, the last painted model can be read back, and
// bells are counted. Waiting on an empty script throws ScriptExhausted, so no test can hang.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "console/display.h"

namespace varnolik {

struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the key script ran out while the program waited for a key") {}
    explicit ScriptExhausted(const char* why) : std::runtime_error(why) {}
};

class MemoryDisplay : public Display {
public:
    // A key by its code: extended codes become their (0, scan code) pair, others a character.
    void pushKey(KeyCode code);
    void pushKeys(std::initializer_list<KeyCode> codes);
    void pushRaw(RawKey key);
    // Every byte of the text as a typed character.
    void typeText(std::string_view text);
    // At this point of the script the typing stops for a while: the program, when it next
    // waits for a key, finds none typed ahead. Everywhere else the whole script is typed ahead.
    void pushPause();
    // At this point of the script, the program is told to stop with this signal.
    void pushStop(int signalNumber);
    // At this point of the script, when the program next waits for a key, run a check on the
    // model it has just painted; the script then goes on.
    void pushCheck(std::function<void(const ScreenModel&)> check);
    // At this point of the script, another program is at work: `work` runs (it writes a file,
    // say) while the program waits, and the typing stops there as at a pause. A wait that
    // watches a descriptor then ends without a key when the descriptor has something to read,
    // as the terminal's wait does; a wait that watches nothing goes on to the next key.
    void pushOtherProgram(std::function<void()> work);

    void present(const ScreenModel& model) override;
    RawKey waitKey() override;
    // Ends without a key when `watched` is readable and no key is typed ahead (so what came
    // while the program was busy is seen as soon as the typing stops). A program that waits again without
    // taking what the descriptor holds would wait for ever; here it fails the test.
    std::optional<RawKey> waitKeyOrReadable(int watched) override;
    bool keyTypedAhead() override;
    void bell() override { ++bells_; }
    // Waits on fd alone, noting what the terminal showed meanwhile.
    OutputWait waitForOutput(int fd, int timeoutMs) override;

    const ScreenModel& lastPresented() const { return presented_; }
    int bells() const { return bells_; }
    std::size_t keysLeft() const { return script_.size(); }
    // How many times the program waited for the printer, and what was painted at the first.
    int outputWaits() const { return outputWaits_; }
    // How many waits the watched descriptor ended.
    int watchWakes() const { return watchWakes_; }
    const ScreenModel& presentedAtFirstOutputWait() const { return presentedAtOutputWait_; }

private:
    using Check = std::function<void(const ScreenModel&)>;
    struct Pause {};
    struct OtherProgram {
        std::function<void()> work;
    };
    using Step = std::variant<RawKey, StopRequested, Check, Pause, OtherProgram>;
    void runChecks();
    // Runs the checks, pauses and other programs at the front of the script, up to the next key
    // or stop; with a watched descriptor, only until it is readable once the typing stops. True
    // when it stopped for the descriptor.
    bool runUntilKey(int watched);
    // Whether the script goes on with a key (or a stop) before any pause or other program.
    bool keyNext() const;
    RawKey take();

    std::deque<Step> script_;
    ScreenModel presented_{};
    int bells_ = 0;
    int outputWaits_ = 0;
    int watchWakes_ = 0;
    int wakesInARow_ = 0;
    ScreenModel presentedAtOutputWait_{};
};

}  // namespace varnolik
