// The scripted display used by tests.
#include "console/memory_display.h"

#include "console/output_wait.h"

namespace varnolik {

void MemoryDisplay::pushKey(KeyCode code) { script_.emplace_back(rawKeyFor(code)); }

void MemoryDisplay::pushKeys(std::initializer_list<KeyCode> codes) {
    for (KeyCode code : codes) pushKey(code);
}

void MemoryDisplay::pushRaw(RawKey key) { script_.emplace_back(key); }

void MemoryDisplay::typeText(std::string_view text) {
    for (char c : text) script_.emplace_back(RawKey{static_cast<std::uint8_t>(c), 0});
}

void MemoryDisplay::pushStop(int signalNumber) { script_.emplace_back(StopRequested{signalNumber}); }

void MemoryDisplay::pushPause() { script_.emplace_back(Pause{}); }

void MemoryDisplay::pushCheck(std::function<void(const ScreenModel&)> check) {
    script_.emplace_back(std::move(check));
}

void MemoryDisplay::present(const ScreenModel& model) { presented_ = model; }

void MemoryDisplay::runChecks() {
    while (!script_.empty() && std::holds_alternative<Check>(script_.front())) {
        Check check = std::get<Check>(script_.front());
        script_.pop_front();
        check(presented_);
    }
}

RawKey MemoryDisplay::take() {
    Step step = script_.front();
    script_.pop_front();
    if (const StopRequested* stop = std::get_if<StopRequested>(&step)) throw *stop;
    return std::get<RawKey>(step);
}

bool MemoryDisplay::keyTypedAhead() {
    for (const Step& step : script_) {
        if (std::holds_alternative<Check>(step)) continue;
        return !std::holds_alternative<Pause>(step);
    }
    return false;
}

RawKey MemoryDisplay::waitKey() {
    runChecks();
    while (!script_.empty() && std::holds_alternative<Pause>(script_.front())) {
        script_.pop_front();
        runChecks();
    }
    if (script_.empty()) throw ScriptExhausted();
    return take();
}

OutputWait MemoryDisplay::waitForOutput(int fd, int timeoutMs) {
    if (++outputWaits_ == 1) presentedAtOutputWait_ = presented_;
    return waitUntilWritable(fd, timeoutMs);
}

}  // namespace varnolik
