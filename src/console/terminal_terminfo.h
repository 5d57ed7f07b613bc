// What this terminal's terminfo entry says, read through curses once it runs: the strings the
// backend writes by hand when it gives the terminal back, and the keys' byte sequences. The
// check that the entry is usable at all is terminalProblem, in terminal_display.h.
#pragma once

#include <string>
#include <vector>

#include "console/input_decoder.h"

namespace varnolik::terminal_terminfo {

// A terminfo string capability, or empty when the terminal has none.
std::string capability(const char* name);

// Drops the $<..> padding a terminfo string may carry, for writing it without tputs.
std::string withoutPadding(const std::string& text);

// The keys as this terminal's terminfo entry gives them. The Ctrl forms have extended names
// whose numbers differ from one entry to the next, so they are looked up by name.
std::vector<KeySequence> terminfoKeys();

}  // namespace varnolik::terminal_terminfo
