"""The note pad in a real terminal: a note typed after F5, kept in notepad.dat at F10, and shown
again, in reverse video under the bar, when the calendar is started a second time."""

import unittest

from tmux_term import CalendarCase
from varnolik_files import note_pad_bytes

NOTE = "Ribbon for the printer"


def line_row(number, text):
    return f"║{number:2d}. {text:<70} ║"


class NotePadTest(CalendarCase):
    shared_data_dir = True

    def test_note_is_kept_from_one_run_to_the_next(self):
        t = self.start_calendar()
        t.send("f5")
        t.wait_for("NOTE PAD")
        self.assertEqual(t.row(1).rstrip(), "║" + " " * 26 + "NOTE PAD" + " " * 29 + "Page 1 of 4 ║")
        t.send("space", "ins", NOTE, "enter")
        t.wait_for(line_row(2, NOTE))
        t.wait_until(lambda: t.reverse_columns(4) == list(range(5, 75)), what="the bar on row 2")
        t.send("esc")
        t.wait_for("Wednesday September 28,1988")
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        self.assertEqual(t.file_bytes("notepad.dat"), note_pad_bytes({(1, 2): NOTE}))
        t.close()

        t = self.start_calendar()
        t.send("f5")
        t.wait_for("NOTE PAD")
        rows = [line.rstrip() for line in t.screen()]
        self.assertEqual(rows[3], line_row(1, ""))
        self.assertEqual(rows[4], line_row(2, NOTE))
        t.wait_until(lambda: t.reverse_columns(3) == list(range(5, 75)), what="the bar on row 1 again")
        t.send("esc")
        t.wait_for("Wednesday September 28,1988")
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
