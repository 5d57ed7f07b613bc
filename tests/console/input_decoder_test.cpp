// Terminal bytes to key codes without a terminal: the sequences of xterm, the Linux console,
// tmux and screen, the terminfo entry's own, Esc alone against a sequence by the clock,
// sequences nobody knows, and typed characters in UTF-8 and in Latin-1.
#include "console/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolik {
namespace {

using Codes = std::vector<int>;

// Everything the bytes give once the hold time has passed after them.
Codes decodeAll(InputDecoder& decoder, std::string_view bytes, std::int64_t at = 1000) {
    // All bytes arrive in one read, and the clock then moves on by exactly the hold time, so a
    // lone Esc or an unfinished sequence is settled before the keys are taken.
    decoder.feed(bytes, at);
    decoder.expire(at + InputDecoder::HOLD_MS);
    Codes codes;
    while (std::optional<RawKey> key = decoder.take()) codes.push_back(translateKey(*key));
    return codes;
}

// Uses a new decoder for each call, so nothing held back from one case can reach the next.
Codes decodeAll(std::string_view bytes, bool utf8 = true, const std::vector<KeySequence>& terminal = {}) {
    InputDecoder decoder(utf8, terminal);
    return decodeAll(decoder, bytes);
}

// Takes the keys that are ready without moving the clock, so the timing tests decide for
// themselves when held bytes expire.
Codes takeAll(InputDecoder& decoder) {
    Codes codes;
    while (std::optional<RawKey> key = decoder.take()) codes.push_back(translateKey(*key));
    return codes;
}

// The bytes are a std::string because Ctrl+Space sends a zero byte, which would end a plain C
// string.
struct Case {
    const char* name;
    std::string bytes;
    Codes codes;
};

// Checks a table of cases, each with a fresh decoder and without terminfo entries, so the built-in
// sequences alone are tested.
void expectCases(const std::vector<Case>& cases, bool utf8 = true) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAll(c.bytes, utf8), c.codes);
    }
}

// Cursor keys come in two forms, ESC [ and, in application mode, ESC O, and both must give the
// same code. In the longer forms the parameter 5 after the semicolon means Ctrl.
TEST(InputDecoder, XtermSequences) {
    expectCases({
        {"Up", "\x1b[A", {KEY_UP}},
        {"Down", "\x1b[B", {KEY_DOWN}},
        {"Right", "\x1b[C", {KEY_RIGHT}},
        {"Left", "\x1b[D", {KEY_LEFT}},
        {"Up, application mode", "\x1bOA", {KEY_UP}},
        {"Left, application mode", "\x1bOD", {KEY_LEFT}},
        {"Home", "\x1b[H", {KEY_HOME}},
        {"Home, application mode", "\x1bOH", {KEY_HOME}},
        {"End", "\x1b[F", {KEY_END}},
        {"End, application mode", "\x1bOF", {KEY_END}},
        {"Insert", "\x1b[2~", {KEY_INS}},
        {"Delete", "\x1b[3~", {KEY_DEL}},
        {"Page Up", "\x1b[5~", {KEY_PGUP}},
        {"Page Down", "\x1b[6~", {KEY_PGDN}},
        {"F1", "\x1bOP", {KEY_F1}},
        {"F2", "\x1bOQ", {KEY_F2}},
        {"F3", "\x1bOR", {KEY_F3}},
        {"F4", "\x1bOS", {KEY_F4}},
        {"F5", "\x1b[15~", {KEY_F5}},
        {"F6", "\x1b[17~", {KEY_F6}},
        {"F7", "\x1b[18~", {KEY_F7}},
        {"F8", "\x1b[19~", {KEY_F8}},
        {"F9", "\x1b[20~", {KEY_F9}},
        {"F10", "\x1b[21~", {KEY_F10}},
        {"Ctrl+Left", "\x1b[1;5D", {KEY_CTRL_LEFT}},
        {"Ctrl+Right", "\x1b[1;5C", {KEY_CTRL_RIGHT}},
        {"Ctrl+Home", "\x1b[1;5H", {KEY_CTRL_HOME}},
        {"Ctrl+End", "\x1b[1;5F", {KEY_CTRL_END}},
        {"keypad Enter", "\x1bOM", {KEY_ENTER}},
        {"keypad 7", "\x1bOw", {'7'}},
    });
}

// In the Linux console's function keys the second bracket does not end the sequence. If it did,
// the letter after it would come through as a typed character.
TEST(InputDecoder, LinuxConsoleTmuxScreenAndRxvtSequences) {
    expectCases({
        {"F1, Linux console", "\x1b[[A", {KEY_F1}},
        {"F2, Linux console", "\x1b[[B", {KEY_F2}},
        {"F3, Linux console", "\x1b[[C", {KEY_F3}},
        {"F4, Linux console", "\x1b[[D", {KEY_F4}},
        {"F5, Linux console", "\x1b[[E", {KEY_F5}},
        {"Home, Linux console and tmux", "\x1b[1~", {KEY_HOME}},
        {"End, Linux console and tmux", "\x1b[4~", {KEY_END}},
        {"Home, rxvt", "\x1b[7~", {KEY_HOME}},
        {"End, rxvt", "\x1b[8~", {KEY_END}},
        {"F1, VT220 numbers", "\x1b[11~", {KEY_F1}},
        {"F2, VT220 numbers", "\x1b[12~", {KEY_F2}},
        {"F3, VT220 numbers", "\x1b[13~", {KEY_F3}},
        {"F4, VT220 numbers", "\x1b[14~", {KEY_F4}},
        {"Ctrl+Left, SS3 form", "\x1bO5D", {KEY_CTRL_LEFT}},
        {"Ctrl+Right, SS3 form", "\x1bO5C", {KEY_CTRL_RIGHT}},
        {"Ctrl+Home, SS3 form", "\x1bO5H", {KEY_CTRL_HOME}},
        {"Ctrl+End, SS3 form", "\x1bO5F", {KEY_CTRL_END}},
        {"Ctrl+Home, tilde form", "\x1b[1;5~", {KEY_CTRL_HOME}},
        {"Ctrl+End, tilde form", "\x1b[4;5~", {KEY_CTRL_END}},
        {"Ctrl+Left, rxvt", "\x1bOd", {KEY_CTRL_LEFT}},
        {"Ctrl+Home, rxvt", "\x1b[7^", {KEY_CTRL_HOME}},
    });
}

// Single bytes mostly pass through as their own number. Carriage return and line feed stay apart,
// 8 and 127 both count as Backspace, and several keys in one read come out in the order typed.
TEST(InputDecoder, OrdinaryBytes) {
    expectCases({
        {"letters", "aZ", {'a', 'Z'}},
        {"Backspace as 8", "\x08", {KEY_BACKSPACE}},
        {"Backspace as 127", "\x7f", {KEY_BACKSPACE}},
        {"Enter as CR", "\r", {KEY_ENTER}},
        {"Ctrl+J is a line feed, not Enter", "\n", {10}},
        {"Tab", "\t", {9}},
        {"Ctrl+C, Ctrl+S, Ctrl+Z", "\x03\x13\x1a", {3, 19, 26}},
        // Ctrl+\ Ctrl+] Ctrl+6 Ctrl+- act as Right, Left, Up, Down.
        {"Ctrl+\\ .. Ctrl+-", "\x1c\x1d\x1e\x1f", {KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_DOWN}},
        {"Ctrl+Space", std::string(1, '\0'), {KEY_UNLISTED}},
        {"keys typed ahead", "\x1b[A\x1b[Bq\x1bOP", {KEY_UP, KEY_DOWN, 'q', KEY_F1}},
    });
}

TEST(InputDecoder, UnknownSequencesGiveOneUnlistedKeyAndNothingLeaks) {
    // The codes stay empty because the loop below expects the same result for each case. Alt+a is
    // written in octal since a hex escape takes in every hex digit after it: "\x1ba" would be read
    // as one escape.
    const std::vector<Case> cases = {
        {"Shift+Tab", "\x1b[Z", {}},
        {"F11", "\x1b[23~", {}},
        {"F12", "\x1b[24~", {}},
        {"Shift+F1, xterm", "\x1b[1;2P", {}},
        {"Shift+F1, old xterm", "\x1bO2P", {}},
        {"Shift+F1, Linux console", "\x1b[25~", {}},
        {"Ctrl+Up", "\x1b[1;5A", {}},
        {"Alt+Left", "\x1b[1;3D", {}},
        {"unknown Linux console key", "\x1b[[Z", {}},
        {"rxvt Shift+Insert", "\x1b[2$", {}},
        {"Alt+a", "\033a", {}},
        {"Alt+Backspace", "\x1b\x7f", {}},
        {"Alt+e acute", "\x1b\xc3\xa9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Followed by a letter: the letter still comes through on its own.
        EXPECT_EQ(decodeAll(c.bytes + "x"), (Codes{KEY_UNLISTED, 'x'}));
        // Without a letter after it the sequence must still end in one key, with no second key
        // from the expiry.
        EXPECT_EQ(decodeAll(c.bytes), (Codes{KEY_UNLISTED}));
    }
}

TEST(InputDecoder, SequenceBrokenOffByAControlByte) {
    // What came before the carriage return is one unknown key; the Enter still counts.
    EXPECT_EQ(decodeAll("\x1b[1\r"), (Codes{KEY_UNLISTED, KEY_ENTER}));
    // The same rule for a sequence begun with ESC O: Ctrl+C breaks it off and is still delivered
    // as 3.
    EXPECT_EQ(decodeAll("\x1bO\x03"), (Codes{KEY_UNLISTED, 3}));
}

TEST(InputDecoder, EscAloneAfterTheHoldTime) {
    InputDecoder decoder(true);
    decoder.feed("\x1b", 1000);
    // An Esc may be the start of a sequence, so no key is reported yet. The deadline tells the
    // caller how long it may wait before calling expire.
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_EQ(decoder.deadline(), std::optional<std::int64_t>(1000 + InputDecoder::HOLD_MS));
    // One millisecond before the deadline nothing may change; at the deadline itself the Esc is
    // released, so the limit is inclusive.
    decoder.expire(1000 + InputDecoder::HOLD_MS - 1);
    EXPECT_FALSE(decoder.hasKey());
    decoder.expire(1000 + InputDecoder::HOLD_MS);
    EXPECT_EQ(takeAll(decoder), (Codes{KEY_ESC}));
    // Once nothing is held there is no deadline, so a caller can wait for input without a time
    // limit.
    EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(InputDecoder, EscTimingAgainstSequences) {
    struct Timed {
        const char* name;
        std::vector<std::pair<std::int64_t, std::string>> feeds;  // (time, bytes)
        Codes codes;
    };
    // The cases put the limit at 50 ms: a letter 49 ms after Esc joins it as an Alt key, and one
    // at 50 ms is typed on its own. A second Esc settles the first as a key, and a broken-off
    // sequence gives one unlisted key and not an Esc.
    const Timed cases[] = {
        {"sequence split across reads in time", {{0, "\x1b"}, {10, "[A"}}, {KEY_UP}},
        {"sequence split in three", {{0, "\x1b["}, {20, "1;"}, {40, "5D"}}, {KEY_CTRL_LEFT}},
        {"Esc, then a bracket and a letter too late", {{0, "\x1b"}, {60, "[A"}}, {KEY_ESC, '[', 'A'}},
        {"Esc, then a letter too late", {{0, "\x1b"}, {50, "x"}}, {KEY_ESC, 'x'}},
        {"Esc, then a letter in time reads as Alt", {{0, "\x1b"}, {49, "x"}}, {KEY_UNLISTED}},
        {"Esc twice", {{0, "\x1b\x1b"}}, {KEY_ESC, KEY_ESC}},
        {"Esc just before a sequence", {{0, "\x1b\x1b[B"}}, {KEY_ESC, KEY_DOWN}},
        {"Esc just before Enter", {{0, "\x1b\r"}}, {KEY_ESC, KEY_ENTER}},
        {"half a sequence left alone", {{0, "\x1b["}}, {KEY_UNLISTED}},
        {"half a parameter list left alone", {{0, "\x1b[1;5"}}, {KEY_UNLISTED}},
        {"half an SS3 left alone", {{0, "\x1bO"}}, {KEY_UNLISTED}},
    };
    for (const Timed& c : cases) {
        SCOPED_TRACE(c.name);
        InputDecoder decoder(true);
        // expire is not called between the reads, so feed must itself settle bytes whose time has
        // run out before it takes the new ones. With Esc at 0 and "[A" at 60, the Esc has to come
        // out first and the rest as plain characters.
        for (const auto& [at, bytes] : c.feeds) decoder.feed(bytes, at);
        decoder.expire(c.feeds.back().first + InputDecoder::HOLD_MS);
        EXPECT_EQ(takeAll(decoder), c.codes);
    }
}

TEST(InputDecoder, TerminfoEntriesJoinAndOverrideTheBuiltIns) {
    // A RawKey here has character 0 and a scan code, the form of a key that types nothing. The
    // eight-bit CSI is written in octal because the A after it would be read as part of a hex
    // escape.
    const std::vector<KeySequence> terminal = {
        {"\x1b[99~", RawKey{0, scan::CTRL_LEFT}},  // an entry no built-in knows
        {"\x1b[11~", RawKey{0, scan::F6}},         // this terminal numbers its keys its own way
        {"\233A", RawKey{0, scan::UP}},            // an eight-bit CSI
    };
    EXPECT_EQ(decodeAll("\x1b[99~", false, terminal), (Codes{KEY_CTRL_LEFT}));
    EXPECT_EQ(decodeAll("\x1b[11~", false, terminal), (Codes{KEY_F6}));
    EXPECT_EQ(decodeAll("\233A", false, terminal), (Codes{KEY_UP}));
    // The terminal's list does not mention this sequence, so the built-in meaning still holds:
    // entries are added to the table and do not replace it as a whole.
    EXPECT_EQ(decodeAll("\x1b[12~", false, terminal), (Codes{KEY_F2}));
    // Without the entries the same bytes are unknown, or F1.
    EXPECT_EQ(decodeAll("\x1b[99~", false), (Codes{KEY_UNLISTED}));
    // The override belongs to the decoder that was given the list; another decoder keeps F1 for
    // the same bytes.
    EXPECT_EQ(decodeAll("\x1b[11~", false), (Codes{KEY_F1}));
}

TEST(InputDecoder, Utf8Characters) {
    // The expected numbers are code page 437 bytes, so é is 130. A well-formed character gives one
    // key even when the code page lacks it, as with the four-byte emoji. In the overlong slash and
    // the surrogate each byte counts as a key of its own. Octal escapes again keep a following a
    // out of the escape.
    expectCases({
        {"e acute", "\xc3\xa9", {130}},
        {"sharp s", "\xc3\x9f", {225}},
        {"pound", "\xc2\xa3", {156}},
        {"box corner", "\xe2\x95\x94", {201}},
        {"filled square", "\xe2\x96\xa0", {254}},
        {"house", "\xe2\x8c\x82", {127}},
        {"euro: not in the code page", "\xe2\x82\xac", {KEY_UNLISTED}},
        {"emoji: four bytes, one key", "\xf0\x9f\x98\x80", {KEY_UNLISTED}},
        // The picture of 27 must not act as Esc, nor that of 30 as Up.
        {"left arrow glyph", "\xe2\x86\x90", {KEY_UNLISTED}},
        {"triangle glyph", "\xe2\x96\xb2", {KEY_UNLISTED}},
        {"stray continuation byte", "\200a", {KEY_UNLISTED, 'a'}},
        {"lead byte without its continuation", "\303a", {KEY_UNLISTED, 'a'}},
        {"overlong slash", "\xc0\xaf", {KEY_UNLISTED, KEY_UNLISTED}},
        {"surrogate", "\xed\xa0\x80", {KEY_UNLISTED, KEY_UNLISTED, KEY_UNLISTED}},
        {"cut short and left alone", "\xe2\x95", {KEY_UNLISTED}},
    });
    // A character split between two reads: the lead byte alone gives no key, and the continuation
    // 10 ms later completes it.
    InputDecoder decoder(true);
    decoder.feed("\xc3", 0);
    EXPECT_FALSE(decoder.hasKey());
    decoder.feed("\xa9", 10);
    EXPECT_EQ(takeAll(decoder), (Codes{130}));
}

TEST(InputDecoder, Latin1CharactersInOtherLocales) {
    // With utf8 off each byte is a character by itself, read as Latin-1 and then looked up in the
    // code page: 0xE9 is é and gives 130. The two UTF-8 bytes of é therefore become two keys and
    // are not joined.
    expectCases(
        {
            {"e acute", "\xe9", {130}},
            {"sharp s", "\xdf", {225}},
            {"C1 control", "\x85", {KEY_UNLISTED}},
            {"UTF-8 bytes read one by one",
             "\xc3\xa9",
             {KEY_UNLISTED, KEY_UNLISTED}},  // Ã and ©: not in the code page
            {"a u with diaeresis after a letter", "a\xfc", {'a', 129}},
        },
        false);
}

}  // namespace
}  // namespace varnolik
