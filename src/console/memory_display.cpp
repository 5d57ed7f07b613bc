// The scripted display used by tests.
#include "console/memory_display.h"

#include <poll.h>

#include "console/output_wait.h"

namespace varnolik {

void MemoryDisplay::pushKey(KeyCode code) { script_.emplace_back(rawKeyFor(code)); }

void MemoryDisplay::pushKeys(std::initializer_list<KeyCode> codes) {
    for (KeyCode code : codes) pushKey(code);
}

void MemoryDisplay::pushRaw(RawKey key) { script_.emplace_back(key); }

void MemoryDisplay::typeText(std::string_view text) {
    // Skips rawKeyFor, so byte 30 stays {30, 0}, where pushKey(30) would give Up's pair {0, 0x48}.
    for (char c : text) script_.emplace_back(RawKey{static_cast<std::uint8_t>(c), 0});
}

void MemoryDisplay::pushStop(int signalNumber) { script_.emplace_back(StopRequested{signalNumber}); }

void MemoryDisplay::pushPause() { script_.emplace_back(Pause{}); }

void MemoryDisplay::pushCheck(std::function<void(const ScreenModel&)> check) {
    script_.emplace_back(std::move(check));
}

void MemoryDisplay::pushOtherProgram(std::function<void()> work) {
    script_.emplace_back(OtherProgram{std::move(work)});
}

void MemoryDisplay::present(const ScreenModel& model) { presented_ = model; }

void MemoryDisplay::runChecks() {
    while (!script_.empty() && std::holds_alternative<Check>(script_.front())) {
        // Copied and popped before the call: popping destroys the stored step, and a check that
        // throws is not run again by the next wait.
        Check check = std::get<Check>(script_.front());
        script_.pop_front();
        check(presented_);
    }
}

// Needs a script whose front is not a check, which waitKey ensures; a stop step is used up before
// it is thrown.
RawKey MemoryDisplay::take() {
    Step step = script_.front();
    script_.pop_front();
    if (const StopRequested* stop = std::get_if<StopRequested>(&step)) throw *stop;
    return std::get<RawKey>(step);
}

bool MemoryDisplay::keyTypedAhead() {
    for (const Step& step : script_) {
        if (std::holds_alternative<Check>(step)) continue;
        return !std::holds_alternative<Pause>(step) && !std::holds_alternative<OtherProgram>(step);
    }
    return false;
}

namespace {

bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

}  // namespace

bool MemoryDisplay::keyNext() const {
    for (const Step& step : script_) {
        if (std::holds_alternative<Check>(step)) continue;
        return std::holds_alternative<RawKey>(step) || std::holds_alternative<StopRequested>(step);
    }
    return false;
}

bool MemoryDisplay::runUntilKey(int watched) {
    for (;;) {
        // Keys typed ahead go first, as the terminal's decoder hands them over before it looks
        // at anything else; once the typing stops, a readable descriptor wakes the program
        // before anything more of the script happens.
        if (keyNext()) {
            runChecks();
            return false;
        }
        if (watched >= 0 && readable(watched)) return true;
        runChecks();
        if (script_.empty()) return false;
        if (std::holds_alternative<Pause>(script_.front())) {
            script_.pop_front();
        } else if (OtherProgram* other = std::get_if<OtherProgram>(&script_.front())) {
            std::function<void()> work = std::move(other->work);
            script_.pop_front();
            work();
            // The checks after it are on what the program paints once it has seen the change.
            if (watched >= 0 && readable(watched)) return true;
        }
    }
}

RawKey MemoryDisplay::waitKey() {
    runUntilKey(-1);
    if (script_.empty()) throw ScriptExhausted();
    wakesInARow_ = 0;
    return take();
}

std::optional<RawKey> MemoryDisplay::waitKeyOrReadable(int watched) {
    if (runUntilKey(watched)) {
        ++watchWakes_;
        // Each wake has the program read what woke it; a descriptor still readable after many
        // in a row is one the program does not drain, which would keep it busy for ever.
        if (++wakesInARow_ > 100)
            throw ScriptExhausted("the watched descriptor stays readable: the program spins");
        return std::nullopt;
    }
    if (script_.empty()) throw ScriptExhausted();
    wakesInARow_ = 0;
    return take();
}

OutputWait MemoryDisplay::waitForOutput(int fd, int timeoutMs) {
    // Only the first wait takes the snapshot; later ones just raise the count.
    if (++outputWaits_ == 1) presentedAtOutputWait_ = presented_;
    return waitUntilWritable(fd, timeoutMs);
}

}  // namespace varnolik
