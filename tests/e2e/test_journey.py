"""Whole journeys through the real calendar, under four terminal types and two locales at once:
appointments typed on several days of two months, notes on three pages of the note pad, both
printouts, F10, and a second run that shows it all again. Every screen on the way is checked
whole, text and reverse video, against pictures built from the layouts; the month files, the
note pad and the LPT1 spool byte for byte. The keys are sent as each terminal type's terminfo
entry says that terminal sends them."""

import os
import shutil
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

from journey_support import (Keyboard, appointment_printout, calendar_view, cursor,
                             expect_screen, line_set, month_file, note_pad_file, note_pad_printout,
                             note_pad_view, selection_mark, selection_view, terminal_keys, text32,
                             text70, title_view, wait_for_file)
from tmux_term import Term, require_tools

TERM_TYPES = ("xterm-256color", "tmux-256color", "screen-256color", "linux")
LOCALES = ("C.UTF-8", "C")

SEPTEMBER = {
    (28, 1): text32("Dentist"),
    (28, 4): text32("Call Bob re: lunch"),
    (29, 13): text32("Board meeting"),
}
FULL_SLOT = "Oct review: budget, staff, plans"  # 32 characters: the entry ends by itself
OCTOBER = {
    (29, 1): text32(FULL_SLOT),
    (22, 1): text32("Hallowe'en party plans"),
}
FULL_NOTE = ("Page four, first line, typed to the very last column of the pad" + "." * 70)[:70]
NOTES = {
    1: text70("Buy ribbon for the printer"),
    5: text70("Phone Ann about Sunday"),
    18: text70("Page two, third row"),
    46: text70(FULL_NOTE),
}


class Journey:
    """One combination of terminal type and locale, in a data directory of its own."""

    def __init__(self, term_type, lang):
        self.term_type = term_type
        self.lang = lang
        self.utf8 = lang != "C"
        self.keys = terminal_keys(term_type)
        self.letters = line_set(term_type)
        self.data_dir = tempfile.mkdtemp(prefix=f"varnolik-journey-{term_type}-{lang}-")
        self.term = None

    def file(self, name):
        with open(os.path.join(self.data_dir, name), "rb") as f:
            return f.read()

    def run(self):
        try:
            self.first_run()
            self.second_run()
        finally:
            if self.term:
                self.term.cleanup()
            shutil.rmtree(self.data_dir, ignore_errors=True)

    def start(self):
        if self.term:
            self.term.close()
        self.term = Term(data_dir=self.data_dir, today="1988-09-28", term=self.term_type, lang=self.lang)
        self.term.start()
        self.kb = Keyboard(self.term, self.keys)
        self.see(title_view(1988), "the title screen")
        self.kb.press("x")

    def see(self, picture, what):
        expect_screen(self.term, picture, f"{self.term_type}/{self.lang}: {what}", utf8=self.utf8,
                      letters=self.letters)

    def first_run(self):
        self.start()
        kb = self.kb
        sep, octo = {}, {}
        self.see(calendar_view(28, 9, 1988, sep), "today's view")

        kb.press("ins", "Dentist", "enter")
        sep[(28, 1)] = SEPTEMBER[(28, 1)]
        self.see(calendar_view(28, 9, 1988, sep), "Dentist at 8:00 under the bar")
        kb.press_times("space", 3)
        kb.press("ins", "Call Bob re: lunch", "enter")
        sep[(28, 4)] = SEPTEMBER[(28, 4)]
        self.see(calendar_view(28, 9, 1988, sep, bar=4), "a second appointment at 9:30")

        kb.press("right")
        self.see(calendar_view(29, 9, 1988, sep), "the 29th, bar back on 8:00")
        kb.press_times("space", 12)
        kb.press("ins", "Board meeting", "enter")
        sep[(29, 13)] = SEPTEMBER[(29, 13)]
        self.see(calendar_view(29, 9, 1988, sep, bar=13), "2:00 in the right column")

        kb.press("f2")
        self.see(calendar_view(29, 10, 1988, octo), "October in six week rows")
        assert self.file("Sep88apt.dat") == month_file(SEPTEMBER), "September written when it was left"
        kb.press("ins", FULL_SLOT)  # no Enter: the 32nd character ends the entry
        octo[(29, 1)] = OCTOBER[(29, 1)]
        kb.press("up")
        self.see(calendar_view(22, 10, 1988, octo), "up a week from the 29th")
        kb.press("ins", "Hallowe'en party plans", "enter")
        octo[(22, 1)] = OCTOBER[(22, 1)]
        self.see(calendar_view(22, 10, 1988, octo), "the 22nd's appointment")

        kb.press("f1")
        self.see(calendar_view(22, 9, 1988, sep), "back in September on the 22nd")
        assert self.file("Oct88apt.dat") == month_file(OCTOBER), "October written when it was left"
        kb.press("down")
        self.see(calendar_view(29, 9, 1988, sep), "September kept its 29th")
        kb.press("left")
        self.see(calendar_view(28, 9, 1988, sep), "and its 28th")

        notes = {}
        kb.press("f5")
        self.see(note_pad_view(1, notes), "an empty note pad")
        kb.press("ins", "Buy ribbon for the printer", "enter")
        notes[1] = NOTES[1]
        kb.press_times("space", 4)
        kb.press("ins", "Phone Ann about Sunday", "enter")
        notes[5] = NOTES[5]
        self.see(note_pad_view(1, notes, bar_row=5), "two notes on page 1")
        kb.press("pgdn")
        self.see(note_pad_view(2, notes), "page 2")
        kb.press_times("space", 2)
        kb.press("ins", "Page two, third row", "enter")
        notes[18] = NOTES[18]
        self.see(note_pad_view(2, notes, bar_row=3), "a note on page 2")
        kb.press("pgup")
        self.see(note_pad_view(1, notes), "page 1 again")
        kb.press("pgup")
        self.see(note_pad_view(4, notes), "page 4 before page 1")
        kb.press("ins", FULL_NOTE)  # the 70th character ends the entry
        notes[46] = NOTES[46]
        self.see(note_pad_view(4, notes), "a full line on page 4")

        spool = os.path.join(self.data_dir, "LPT1")
        kb.press("f5")
        notes_paper = note_pad_printout(NOTES)
        printed = wait_for_file(spool, len(notes_paper), "the note pad printout")
        assert printed == notes_paper, "the note pad printout, byte for byte"
        self.see(note_pad_view(4, notes), "the note pad as it was after printing")
        kb.press("esc")
        self.see(calendar_view(28, 9, 1988, sep), "the calendar back after the note pad")

        kb.press("f4")
        self.see(selection_view(28, 9, 1988, set()), "the date list")
        kb.press_times("space", 27)
        kb.press("enter", "enter")
        self.see(selection_view(28, 9, 1988, {28, 29}), "the 28th and 29th chosen")
        column, row, visible = cursor(self.term)
        assert (column, row) == selection_mark(30) and visible, f"the cursor at the 30th's mark: {column},{row}"
        assert self.file("LPT1") == notes_paper, "nothing more printed before Esc"
        kb.press("esc")
        self.see(calendar_view(28, 9, 1988, sep), "the calendar back after the list")
        paper = notes_paper + appointment_printout(9, 1988, [28, 29], SEPTEMBER)
        printed = wait_for_file(spool, len(paper), "the appointment printout")
        assert printed == paper, "the appointment printout appended to the spool, byte for byte"

        kb.press("f10")
        status = self.term.exit_status()
        assert status == 0, f"exit status {status} after F10"
        self.term.wait_until(lambda: not any("September" in line for line in self.term.screen()),
                             what="the calendar gone from the terminal")
        assert self.file("Sep88apt.dat") == month_file(SEPTEMBER)
        assert self.file("Oct88apt.dat") == month_file(OCTOBER)
        assert self.file("notepad.dat") == note_pad_file(NOTES)
        visible_files = sorted(n for n in os.listdir(self.data_dir) if not n.startswith("."))
        assert visible_files == ["LPT1", "Oct88apt.dat", "Sep88apt.dat", "notepad.dat"], visible_files
        self.paper = paper

    def second_run(self):
        self.start()
        kb = self.kb
        self.see(calendar_view(28, 9, 1988, SEPTEMBER), "today's appointments from the file")
        kb.press_times("space", 3)
        self.see(calendar_view(28, 9, 1988, SEPTEMBER, bar=4), "the bar on Call Bob")
        kb.press("right")
        self.see(calendar_view(29, 9, 1988, SEPTEMBER), "the 29th from the file")
        kb.press("f2")
        self.see(calendar_view(29, 10, 1988, OCTOBER), "October from its file")
        kb.press("up")
        self.see(calendar_view(22, 10, 1988, OCTOBER), "October's 22nd")
        kb.press("f3")
        self.see(calendar_view(28, 9, 1988, SEPTEMBER), "F3 back to today")
        kb.press("f5")
        self.see(note_pad_view(1, NOTES), "page 1 from notepad.dat")
        kb.press("pgup")
        self.see(note_pad_view(4, NOTES), "page 4 from notepad.dat")
        kb.press("pgdn", "pgdn")
        self.see(note_pad_view(2, NOTES), "page 2 from notepad.dat")
        kb.press("esc")
        self.see(calendar_view(28, 9, 1988, SEPTEMBER), "the calendar once more")
        kb.press("f10")
        status = self.term.exit_status()
        assert status == 0, f"exit status {status} after the second F10"
        assert self.file("Sep88apt.dat") == month_file(SEPTEMBER)
        assert self.file("Oct88apt.dat") == month_file(OCTOBER)
        assert self.file("notepad.dat") == note_pad_file(NOTES)
        assert self.file("LPT1") == self.paper, "nothing printed in the second run"


class JourneyTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        if shutil.which("tput") is None:
            self.fail("tput is not installed")

    def test_every_terminal_type_in_both_locales(self):
        combinations = [(t, lang) for t in TERM_TYPES for lang in LOCALES]
        with ThreadPoolExecutor(max_workers=len(combinations)) as pool:
            runs = {c: pool.submit(Journey(*c).run) for c in combinations}
        for (term_type, lang), run in runs.items():
            with self.subTest(term=term_type, lang=lang):
                run.result()


class KeysMissingFromTheEntry(unittest.TestCase):
    """vt100's terminfo entry has no Insert, Delete, Page Up or Page Down, and vt220's no F5.
    The calendar knows the bytes terminals commonly send for those keys whatever the entry
    says, so a terminal that has the keys but is described by such an entry works in full;
    where the entry does name a key (vt100's F5 and F10 on the keypad's PF row) its own bytes
    win."""

    def setUp(self):
        require_tools(self)

    def test_keys_the_entry_lacks_still_work_as_terminals_send_them(self):
        for term_type, missing in (("vt100", ["ins", "del", "pgup", "pgdn"]), ("vt220", ["f5"])):
            with self.subTest(term=term_type):
                keys = terminal_keys(term_type)
                self.assertEqual([k for k in missing if k in keys], [], f"{term_type}'s entry has them")
                # What a terminal with the keys sends for them: xterm's bytes, as tmux sends them.
                common = {"ins": b"\x1b[2~", "del": b"\x1b[3~", "pgup": b"\x1b[5~", "pgdn": b"\x1b[6~",
                          "f5": b"\x1b[15~"}
                keys.update({k: common[k] for k in missing})
                term = Term(today="1988-09-28", term=term_type)
                self.addCleanup(term.cleanup)
                term.start()
                kb = Keyboard(term, keys)
                kb.press("x")
                expect_screen(term, calendar_view(28, 9, 1988, {}), f"{term_type}: today")
                kb.press("ins", "Lunch", "enter")
                lunch = {(28, 1): text32("Lunch")}
                expect_screen(term, calendar_view(28, 9, 1988, lunch), f"{term_type}: Insert")
                kb.press("del")
                expect_screen(term, calendar_view(28, 9, 1988, {}), f"{term_type}: Delete")
                kb.press("ins", "Lunch", "enter", "f5")
                expect_screen(term, note_pad_view(1, {}), f"{term_type}: F5")
                kb.press("pgdn")
                expect_screen(term, note_pad_view(2, {}), f"{term_type}: Page Down")
                kb.press("pgup")
                expect_screen(term, note_pad_view(1, {}), f"{term_type}: Page Up")
                kb.press("esc")
                expect_screen(term, calendar_view(28, 9, 1988, lunch), f"{term_type}: back")
                kb.press("f10")
                self.assertEqual(term.exit_status(), 0)
                self.assertEqual(term.file_bytes("Sep88apt.dat"), month_file(lunch))


if __name__ == "__main__":
    unittest.main(verbosity=2)
