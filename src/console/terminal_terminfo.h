// What this terminal's terminfo entry says, read through curses once it runs: the strings the
// backend writes by hand when it gives the terminal back, and the keys' byte sequences. The
// check that the entry is usable at all is terminalProblem, in terminal_display.h.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "console/input_decoder.h"

// curses' own name for one terminal it runs on (SCREEN), without bringing its macros in here.
struct screen;

namespace varnolik::terminal_terminfo {

// Curses as the check (terminalProblem) started it: on /dev/null, its entry read, suspended.
struct PreparedCurses {
    ::screen* screen = nullptr;
    std::FILE* output = nullptr;
    std::FILE* input = nullptr;
    std::string name;  // the terminal type
};

// What the last successful check started, now the caller's; no screen when there is none.
PreparedCurses takePrepared();

// Points the curses' output and input at standard output and input, and has it take the
// terminal's modes from there. Of what curses sent as it started on /dev/null, all but the
// switch that lets the terminal draw lines (enacs) comes again at its first refresh.
void ontoTerminal(PreparedCurses& curses);

// Ends the curses and closes its descriptors.
void end(PreparedCurses& curses);

// A terminfo string capability, or empty when the terminal has none.
std::string capability(const char* name);

// Drops the $<..> padding a terminfo string may carry, for writing it without tputs.
std::string withoutPadding(const std::string& text);

// The keys as this terminal's terminfo entry gives them. The Ctrl forms have extended names
// whose numbers differ from one entry to the next, so they are looked up by name.
std::vector<KeySequence> terminfoKeys();

}  // namespace varnolik::terminal_terminfo
