"""Resizing the real terminal under the calendar: too small a terminal shows the notice and
holds the keys typed meanwhile, which are handled in order as soon as it is large enough again;
enlarging it gives back exactly the screen that was there, bar, highlight and cursor included;
and a resize in the middle of a line entry, of the note pad or of the date list loses nothing."""

import os
import time
import unittest

from journey_support import (Keyboard, appointment_printout, calendar_view, capture,
                             cursor, expect_screen, line_set, month_file, note_pad_file, note_pad_view,
                             selection_mark, selection_view, terminal_keys, text32, text70, wait_for_file)
from tmux_term import TODAY_HEADER, CalendarCase

NOTICE = "varnolik needs a terminal of 80 x 25; this one is {} x {}"


class ResizeCase(CalendarCase):
    def start(self, term_type="xterm-256color", lang="C.UTF-8", today="1988-09-28"):
        term = self.start_calendar(header=None, today=today, term=term_type, lang=lang)
        self.term = term
        self.kb = Keyboard(term, terminal_keys(term_type))
        self.utf8 = lang != "C"
        self.letters = line_set(term_type)
        self.kb.press("x")
        return term

    def see(self, picture, what):
        return expect_screen(self.term, picture, what, utf8=self.utf8, letters=self.letters)

    def shrink(self, width=80, height=24):
        self.term.resize(width, height)
        notice = NOTICE.format(width, height)
        self.term.wait_until(lambda: capture(self.term)[0][0] == notice, what=f"the notice for {width} x {height}")
        rest = capture(self.term)[1:height]
        self.assertEqual([row for row in rest if row != ("", [])], [], "nothing but the notice")

    def held(self, *keys):
        """Keys typed while the terminal is too small: nothing on the screen changes."""
        before = capture(self.term)
        self.kb.press(*keys)
        time.sleep(0.3)
        self.assertEqual(capture(self.term), before, "a key was acted on while the terminal was too small")

    def round_trip(self, what, width=80, height=24):
        """Shrinks and enlarges the terminal, and checks that the very same screen and cursor
        came back."""
        time.sleep(0.2)
        before, cursor_before = capture(self.term), cursor(self.term)
        self.shrink(width, height)
        self.term.resize(80, 25)
        self.term.wait_until(lambda: capture(self.term) == before, what=f"{what}: the screen back as it was")
        self.assertEqual(cursor(self.term), cursor_before, f"{what}: the cursor where it was")


class Resize(ResizeCase):
    def test_notice_holds_keys_and_the_screen_comes_back(self):
        texts = {(28, 3): text32("Lunch with Ann")}
        for term_type, lang in (("xterm-256color", "C.UTF-8"), ("linux", "C")):
            with self.subTest(term=term_type, lang=lang):
                self.start(term_type, lang)
                kb = self.kb
                kb.press("space", "space", "ins", "Lunch with Ann", "enter")
                self.see(calendar_view(28, 9, 1988, texts, bar=3), "the bar on 9:00")
                self.round_trip("80 x 24")
                self.round_trip("79 x 25", width=79, height=25)
                self.see(calendar_view(28, 9, 1988, texts, bar=3), "bar and highlight as before")

                # Keys typed while too small wait, and are handled in order once it is large
                # enough: Space moves the bar to 9:30, Right to the 29th and Left back to the
                # 28th put it on 8:00 again (the panel is redrawn), and Space on 8:30.
                self.shrink()
                self.held("space", "right", "left", "space")
                self.term.resize(80, 25)
                self.see(calendar_view(28, 9, 1988, texts, bar=2), "the held keys handled in order")

                # Larger than needed: the calendar in the top left corner, the rest blank.
                self.term.resize(100, 30)
                self.see(calendar_view(28, 9, 1988, texts, bar=2), "in a larger terminal")
                self.assertEqual(capture(self.term, rows=30)[25:], [("", [])] * 5)
                kb.press("f10")
                self.assertEqual(self.term.exit_status(), 0)
                self.assertEqual(self.term.file_bytes("Sep88apt.dat"), month_file(texts))
                self.term.cleanup()

    def test_during_a_line_entry(self):
        self.start()
        self.kb.press("ins", "Lun")
        self.term.wait_until(lambda: capture(self.term)[11][0].startswith("  8:00 Lun"), what="Lun typed")
        self.round_trip("in a line entry")
        self.assertEqual(cursor(self.term), (10, 11, True), "the cursor after the three letters")
        self.shrink()
        self.held("ch", "bspace", "h")
        self.term.resize(80, 25)
        self.term.wait_until(lambda: cursor(self.term) == (12, 11, True), what="the held letters typed")
        self.kb.press("enter")
        texts = {(28, 1): text32("Lunch")}
        self.see(calendar_view(28, 9, 1988, texts), "the entry ended")
        self.kb.press("f10")
        self.assertEqual(self.term.exit_status(), 0)
        self.assertEqual(self.term.file_bytes("Sep88apt.dat"), month_file(texts))

    def test_during_the_note_pad(self):
        self.start()
        notes = {1: text70("First")}
        self.kb.press("f5", "ins", "First", "enter", "pgdn", "space", "space", "ins", "Half a no")
        self.term.wait_until(lambda: cursor(self.term) == (14, 5, True), what="the note half typed")
        self.round_trip("in a note entry")
        self.shrink()
        self.held("te")
        self.term.resize(80, 25)
        self.kb.press("enter")
        notes[18] = text70("Half a note")
        self.see(note_pad_view(2, notes, bar_row=3), "page 2 with the note")
        self.round_trip("on page 2 of the note pad")
        self.kb.press("esc")
        self.see(calendar_view(28, 9, 1988, {}), "the calendar after the note pad")
        self.kb.press("f10")
        self.assertEqual(self.term.exit_status(), 0)
        self.assertEqual(self.term.file_bytes("notepad.dat"), note_pad_file(notes))

    def test_during_the_date_list(self):
        self.start()
        texts = {(3, 1): text32("Rent due")}
        self.kb.press("up", "up", "up", "left", "left", "left", "left")  # 28, 21, 14, 7, then 3
        self.kb.press("ins", "Rent due", "enter")
        self.see(calendar_view(3, 9, 1988, texts), "the 3rd's appointment")
        self.kb.press("f4", "enter", "space", "enter")
        self.see(selection_view(3, 9, 1988, {1, 3}), "the 1st and 3rd chosen")
        self.round_trip("in the date list")
        self.assertEqual(cursor(self.term)[:2], selection_mark(4))
        self.shrink()
        self.held("enter")
        self.term.resize(80, 25)
        self.see(selection_view(3, 9, 1988, {1, 3, 4}), "the held Enter chose the 4th")
        self.kb.press("esc")
        self.see(calendar_view(3, 9, 1988, texts), "the calendar after the list")
        spool = os.path.join(self.term.data_dir, "LPT1")
        paper = appointment_printout(9, 1988, [1, 3, 4], texts)
        self.assertEqual(wait_for_file(spool, len(paper), "the printout"), paper)
        self.kb.press("f10")
        self.assertEqual(self.term.exit_status(), 0)



class TinyTerminal(ResizeCase):
    def test_the_notice_is_fitted_to_a_terminal_of_10_by_5(self):
        term = self.start()
        term.resize(10, 5)
        want = ["varnolik", "needs", "80 x 25;", "this is", "10 x 5"]
        term.wait_until(lambda: [row.rstrip() for row in term.screen()[:5]] == want, what="the notice in five rows")
        term.resize(80, 25)
        term.wait_for(TODAY_HEADER)
        term.send("f10")
        self.assertEqual(term.exit_status(), 0)

if __name__ == "__main__":
    unittest.main(verbosity=2)
