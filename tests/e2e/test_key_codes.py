"""The terminal backend in a real terminal: keys sent by tmux arrive as the calendar's key codes
under several terminal types, the glyphs of all 256 bytes are drawn with no control character
sent from the data, a terminal that is too small holds the keys back, and a stop signal gives
the terminal back as it was."""

import os
import time
import unittest

from tmux_term import Term, glyph, read_capture, require_tools, stray_controls

KEYSHOW = os.environ.get("VARNOLIK_KEYSHOW", "")

# (what, tmux send-keys arguments, the key code the program must receive)
KEYS = [
    ("Up", ["Up"], 30),
    ("Down", ["Down"], 31),
    ("Left", ["Left"], 29),
    ("Right", ["Right"], 28),
    ("Home", ["Home"], 200),
    ("End", ["End"], 201),
    ("Page Up", ["PPage"], 202),
    ("Page Down", ["NPage"], 203),
    ("Insert", ["IC"], 206),
    ("Delete", ["DC"], 207),
    ("F1", ["F1"], 210),
    ("F4", ["F4"], 213),
    ("F5", ["F5"], 214),
    ("F10", ["F10"], 219),
    ("Ctrl+Left", ["C-Left"], 209),
    ("Ctrl+Right", ["C-Right"], 208),
    ("Ctrl+Home", ["C-Home"], 204),
    ("Backspace", ["BSpace"], 8),
    ("Enter", ["Enter"], 13),
    ("Esc", ["Escape"], 27),
    ("Ctrl+C", ["C-c"], 3),
    ("Ctrl+S", ["C-s"], 19),
    ("Ctrl+Z", ["C-z"], 26),
    ("Ctrl+\\", ["C-\\"], 28),
    ("a letter", ["-l", "a"], 97),
    ("e acute", ["-l", "é"], 130),
    ("Shift+Tab", ["BTab"], 255),
    ("F12", ["F12"], 255),
    ("Alt+a", ["M-a"], 255),
    ("a letter after them", ["-l", "z"], 122),
]

class KeyshowCase(unittest.TestCase):
    def setUp(self):
        require_tools(self, binary=KEYSHOW, missing="VARNOLIK_KEYSHOW does not name the built keyshow program")
        self.terms = []

    def tearDown(self):
        for term in self.terms:
            term.cleanup()

    def start(self, wait_for="keyshow ready", **options):
        term = Term(binary=KEYSHOW, **options)
        self.terms.append(term)
        term.start(wait_for=wait_for)
        return term

    def expect_key(self, term, count, code, what):
        """Waits until the program has counted the count-th key and checks that it is that key.
        A sequence that leaked bytes would count more than one key: those keys are counted
        before the next key sent (the pty keeps the order), so the count runs ahead of this one
        or of the next, and the test fails there, with no wait for a quiet spell."""
        term.wait_until(lambda: shown_count(term) >= count, what=f"{what} to arrive")
        self.assertEqual(term.row(0), f"keys {count} last {code}", what)

    def expect_history(self, term, codes, what):
        """The codes received so far, as they run down the rows from row 2 (the latest 23)."""
        rows = 25 - 2
        for count, code in list(enumerate(codes, start=1))[-rows:]:
            self.assertEqual(term.row(2 + (count - 1) % rows), f"{count:4d}: {code:3d}", f"key {count} {what}")


def shown_count(term):
    """The number of keys row 0 says have come, or 0 before the first."""
    words = term.row(0).split()
    return int(words[1]) if len(words) == 4 and words[0] == "keys" else 0


class KeyCodes(KeyshowCase):
    def test_keys_under_each_terminal_type(self):
        for term_type in ("xterm-256color", "screen-256color", "tmux-256color", "linux"):
            with self.subTest(term=term_type):
                term = self.start(term=term_type)
                for count, (what, keys, code) in enumerate(KEYS, start=1):
                    term.tmux("send-keys", *keys)
                    self.expect_key(term, count, code, f"{what} under {term_type}")
                self.expect_history(term, [code for _, _, code in KEYS], f"under {term_type}")
                term.close()

    def test_latin1_byte_in_the_c_locale(self):
        term = self.start(lang="C")
        term.send_hex(0xE9)  # é in Latin-1
        self.expect_key(term, 1, 130, "é as one Latin-1 byte")
        term.tmux("send-keys", "Up")
        self.expect_key(term, 2, 30, "Up in the C locale")
        term.tmux("send-keys", "-l", "z")
        self.expect_key(term, 3, 122, "a letter after them")


class Glyphs(KeyshowCase):
    def grid_rows(self, term):
        return [term.row(2 + high) for high in range(16)]

    def test_every_byte_drawn_as_its_glyph_in_utf8(self):
        term = self.start(extra_env={"VARNOLIK_KEYSHOW_GLYPHS": "1"})
        for high, row in enumerate(self.grid_rows(term)):
            expected = "[" + "".join(glyph(high * 16 + low) for low in range(16)) + "]"
            self.assertEqual(row, expected, f"bytes {high * 16}..{high * 16 + 15}")
        self.assertEqual(term.reverse_columns(19), [5, 6, 7])
        self.assertEqual(term.row(19).strip(), "REV")

    def test_plain_terminal_uses_ascii_and_line_drawing(self):
        term = self.start(lang="C", extra_env={"VARNOLIK_KEYSHOW_GLYPHS": "1"})
        rows = [text for text, _ in read_capture(term.screen_with_escapes())[2:18]]
        # Printable ASCII as itself, the rest as the nearest ASCII letter.
        self.assertEqual(rows[2], "[ !\"#$%&'()*+,-./]")
        self.assertEqual(rows[6], "[`abcdefghijklmno]")
        self.assertEqual(rows[8], "[CueaaaaceeeiiiAA]")
        # The box bytes through the line-drawing set, double lines as single ones.
        self.assertEqual(rows[11], "[▒▒▒│┤┤┤┐┐┤│┐┘┘┘┐]")
        self.assertEqual(rows[12], "[└┴┬├─┼├├└┌┴┬├─┼┴]")
        self.assertEqual(rows[13][:12], "[┴┬┬└└┌┌┼┼┘┌")
        for row in rows:
            for character in row:
                self.assertTrue(" " <= character <= "~" or "\u2500" <= character <= "\u25ff",
                                f"{character!r} in {row!r}")

    def test_no_control_character_reaches_the_terminal_from_the_data(self):
        for lang in ("C.UTF-8", "C"):
            with self.subTest(lang=lang):
                term = self.start(lang=lang, extra_env={"VARNOLIK_KEYSHOW_GLYPHS": "1"})
                log = os.path.join(term.data_dir, "output.bytes")
                term.tmux("pipe-pane", "-o", f"cat > {log}")
                time.sleep(0.2)
                # A resize repaints every cell, so the log holds the whole model.
                term.resize(81, 25)
                term.wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > 300,
                                what="the repaint to be written")
                time.sleep(0.3)
                with open(log, "rb") as f:
                    sent = f.read()
                self.assertGreater(len(sent), 300)
                stray = stray_controls(sent, utf8=(lang != "C"))
                self.assertEqual(stray, [], "control characters outside the terminal's own sequences")
                term.close()


class TerminalSize(KeyshowCase):
    def test_too_small_shows_notice_and_holds_keys(self):
        term = self.start(height=24, wait_for="needs a terminal")
        self.assertEqual(term.row(0), "varnolik needs a terminal of 80 x 25; this one is 80 x 24")
        term.send("a", "b")
        time.sleep(0.3)
        self.assertEqual(term.row(0), "varnolik needs a terminal of 80 x 25; this one is 80 x 24")
        term.resize(80, 25)
        # The held keys come through in order, none lost.
        term.wait_for("keys 2 last 98")
        self.assertEqual(term.row(2), "   1:  97")
        self.assertEqual(term.row(3), "   2:  98")
        # Smaller again, in the other direction, then back: the same screen comes back.
        term.resize(79, 30)
        term.wait_for("this one is 79 x 30")
        term.resize(100, 30)
        term.wait_for("keys 2 last 98")
        self.assertEqual(term.row(3), "   2:  98")
        term.send("c")
        term.wait_for("keys 3 last 99")


class Restoring(KeyshowCase):
    def test_sigterm_gives_the_terminal_back(self):
        term = self.start()
        term.send("a")
        term.wait_for("keys 1 last 97")
        pid = term.pid()
        self.assertIsNotNone(pid)
        os.kill(pid, 15)
        self.assertEqual(term.exit_status(), 128 + 15)
        term.wait_until(lambda: not any("keys 1" in line for line in term.screen()),
                        what="the shell's screen to come back")
        # The shell's terminal modes are as before: line editing, echo and signals on.
        modes = os.path.join(term.data_dir, "modes")
        term.tmux("send-keys", "-l", f"stty -a > {modes}")
        term.tmux("send-keys", "Enter")
        term.wait_until(lambda: os.path.exists(modes) and os.path.getsize(modes) > 0,
                        what="stty to report")
        time.sleep(0.1)
        with open(modes) as f:
            flags = f.read().split()
        for flag in ("icanon", "echo", "isig", "icrnl"):
            self.assertIn(flag, flags)


if __name__ == "__main__":
    unittest.main(verbosity=2)
