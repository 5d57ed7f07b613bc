"""Every byte value 1 to 255 in the texts of a month file and of the note pad, in a UTF-8 and in
the C locale: the day panel, the hour bar and the note pad show each byte as its glyph (a
slot's text up to its first 13), the printouts and the files carry the bytes as they are, and
not one control character from the data reaches the terminal."""

import os
import unittest

from journey_support import (Keyboard, LoggedTerm, appointment_printout, calendar_view, capture,
                             expect_screen, month_file, note_pad_file, note_pad_printout, note_pad_view,
                             slot_position, terminal_keys, text32, text70, wait_for_file)
from tmux_term import glyph, require_tools, stray_controls

# Bytes 1..255 but 13 run through nine slots of the 28th, 31 to a slot (the printout's width),
# up the right column from 6:30, so that a 7, 8 or 10 taken as a control would leave its mark
# (on row 22 below the panel, or as a shifted text) with nothing drawn over it later; the last
# of them, 2:30, then holds 13 and letters after it that the panel does not show.
DATA = bytes(b for b in range(1, 256) if b != 13)
SLOTS = {(28, 22 - n): text32(DATA[31 * n:31 * n + 31]) for n in range(8)}
SLOTS[(28, 14)] = text32(DATA[248:] + b"\rhidden")
# The note pad holds all of 1..255, 13 included, on the first four lines.
ALL = bytes(range(1, 256))
LINES = {n + 1: text70(ALL[70 * n:70 * n + 70]) for n in range(4)}

BOX_BYTES = range(179, 219)  # single and double lines, drawn through the line-drawing set
SHADES_AND_BLOCKS = {176, 177, 178, 219, 220, 221, 222, 223, 254}


class GlyphTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)

    def check_plain(self, rows, cells, what):
        """In the C locale: printable ASCII as itself, the box bytes as lines, anything else
        as some printable ASCII stand-in."""
        for (row, column), byte in cells:
            shown = rows[row][0].ljust(80)[column]
            where = f"{what}: byte {byte} at row {row}, column {column} shows {shown!r}"
            if 32 <= byte <= 126:
                self.assertEqual(shown, chr(byte), where)
            elif byte in BOX_BYTES:
                self.assertIn(shown, "│─┌┐└┘├┤┬┴┼", where)
            elif byte in SHADES_AND_BLOCKS:
                # The line set's checkerboard and block where the terminal has them.
                self.assertTrue(shown in "▒█" or " " <= shown <= "~", where)
            else:
                self.assertTrue(" " <= shown <= "~", where)

    def test_every_byte_in_a_month_file_and_the_note_pad(self):
        for lang in ("C.UTF-8", "C"):
            with self.subTest(lang=lang):
                self.run_with_every_byte(lang)

    def run_with_every_byte(self, lang):
        utf8 = lang != "C"
        term = LoggedTerm(today="1988-09-28", lang=lang)
        term.log_path = os.path.join(term.data_dir, "terminal.bytes")
        self.addCleanup(term.cleanup)
        with open(os.path.join(term.data_dir, "Sep88apt.dat"), "wb") as f:
            f.write(month_file(SLOTS))
        with open(os.path.join(term.data_dir, "notepad.dat"), "wb") as f:
            f.write(note_pad_file(LINES))
        term.start()
        kb = Keyboard(term, terminal_keys(term.term))
        kb.press("x")

        panel_cells = []
        for (day, h), text in SLOTS.items():
            row, column = slot_position(h)
            panel_cells += [((row, column + i), b) for i, b in enumerate(text.split(b"\r")[0])]
        if utf8:
            expect_screen(term, calendar_view(28, 9, 1988, SLOTS), "the panel of every byte")
        else:
            term.wait_for("Wednesday September 28,1988")
            term.wait_until(lambda: len(capture(term)[11][1]) == 32, what="the bar on 8:00")
            rows = capture(term)
            self.check_plain(rows, panel_cells, "the panel")
            self.assertEqual(rows[13][0][52:], "", "nothing after the 13 of 2:30")
            self.assertEqual(rows[22][0], "", "row 22 blank")
        # The bar's cell writes draw the bytes as glyphs too.
        kb.press_times("space", 21)
        if utf8:
            expect_screen(term, calendar_view(28, 9, 1988, SLOTS, bar=22), "the bar over 6:30's bytes")
        else:
            term.wait_until(lambda: capture(term)[21][1] == list(range(46, 78)), what="the bar on 6:30")
            self.check_plain(capture(term), panel_cells, "the panel under the bar")

        kb.press("f5")
        note_cells = [((r + 2, 5 + i), b) for r in range(1, 5) for i, b in enumerate(LINES[r])]
        if utf8:
            expect_screen(term, note_pad_view(1, LINES), "the note pad of every byte")
        else:
            term.wait_for("NOTE PAD")
            term.wait_until(lambda: capture(term)[3][1] == list(range(5, 75)), what="the note bar")
            self.check_plain(capture(term), note_cells, "the note pad")

        spool = os.path.join(term.data_dir, "LPT1")
        kb.press("f5")
        notes_paper = note_pad_printout(LINES)
        self.assertEqual(wait_for_file(spool, len(notes_paper), "the note pad printout"), notes_paper)
        kb.press("esc")
        term.wait_for("Wednesday September 28,1988")
        kb.press("f4")
        term.wait_for("<ESC> Quit")
        kb.press_times("space", 27)
        kb.press("enter")
        term.wait_until(lambda: capture(term)[16][0].endswith("28 " + ("\u25a0" if utf8 else "#")),
                        what="the 28th chosen")
        kb.press("esc")
        paper = notes_paper + appointment_printout(9, 1988, [28], SLOTS)
        self.assertEqual(wait_for_file(spool, len(paper), "the appointment printout"), paper)
        term.wait_for("<F4> Print")
        kb.press("f10")
        self.assertEqual(term.exit_status(), 0)
        term.stop_log()
        self.assertEqual(term.file_bytes("Sep88apt.dat"), month_file(SLOTS))
        self.assertEqual(term.file_bytes("notepad.dat"), note_pad_file(LINES))

        with open(term.log_path, "rb") as f:
            sent = f.read()
        # The data did go out, as glyphs: a run of them in the order of the note pad's first line.
        if utf8:
            self.assertIn("".join(glyph(b) for b in range(1, 7)).encode(), sent)
        else:
            self.assertIn(bytes(range(33, 63)), sent)
        self.assertEqual(stray_controls(sent, utf8), [], "control characters the data sent")

    def test_the_control_check_finds_what_data_would_send(self):
        """The check above can fail: each of these streams carries one byte a data text might
        have leaked between the terminal's own sequences."""
        frame = b"\x1b[12;8H\x1b[7m%s\x1b[m\r\n\x1b(0x\x1b(B"
        clean = frame % "☺☻♥".encode()
        self.assertEqual(stray_controls(clean, utf8=True), [])
        for leaked, utf8 in ((b"a\x07b", True), (b"a\x1b\x1cb", True), (b"a\tb", False),
                             ("a\u0085b".encode(), True), (b"a\x9bb", False), (b"a\x7fb", False),
                             (b"a\x1ab", True)):
            with self.subTest(leaked=leaked):
                self.assertNotEqual(stray_controls(frame % leaked, utf8), [])

if __name__ == "__main__":
    unittest.main(verbosity=2)
