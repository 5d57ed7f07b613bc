"""Printing appointments in a real terminal: two appointments typed, F4, two dates chosen, Esc,
and the LPT1 spool in the data directory holding the printout's bytes."""

import os
import unittest

from tmux_term import Term, require_tools

LABELS = [" 8:00", " 8:30", " 9:00", " 9:30", "10:00", "10:30", "11:00", "11:30", "12:00", "12:30",
          " 1:00", " 1:30", " 2:00", " 2:30", " 3:00", " 3:30", " 4:00", " 4:30", " 5:00", " 5:30",
          " 6:00", " 6:30"]


def paper(texts, half_hour):
    return texts.get(half_hour, "").ljust(31).encode("ascii")


def two_date_block(header, left, right):
    out = b"\r\n" + header.encode("ascii") + b"\r\n\r\n"
    for h, label in enumerate(LABELS, start=1):
        out += label.encode() + b" " + paper(left, h) + b"    " + label.encode() + b" " + paper(right, h) + b"\r\n"
    return out + b"\r\n\r\n\r\n"


class PrintingTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        # 1 March 1988 is a Tuesday.
        self.term = Term(today="1988-03-01")
        self.addCleanup(self.term.cleanup)

    def spool(self):
        path = os.path.join(self.term.data_dir, "LPT1")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def test_two_chosen_dates_reach_the_spool_side_by_side(self):
        term = self.term
        term.start()
        term.send("enter")
        term.wait_for("Tuesday March 1,1988")

        term.send("ins")
        term.send("Staff meeting")
        term.send("enter")
        term.send("right")
        term.wait_for("Wednesday March 2,1988")
        term.send("space", "space", "ins")
        term.send("Dentist")
        term.send("enter")
        term.wait_for(" 9:00 Dentist")

        term.send("f4")
        term.wait_for("<ESC> Quit")
        self.assertEqual(term.row(11)[:14], "March      1 _")
        term.send("enter", "enter")
        term.wait_until(lambda: term.row(12)[:14] == "March      2 \u25a0", what="the mark on the 2nd")
        self.assertEqual(self.spool(), b"", "nothing is printed before Esc")
        term.send("esc")

        expected = two_date_block("      Tuesday March 1,1988" + " " * 21 + "Wednesday March 2,1988",
                                  {1: "Staff meeting"}, {3: "Dentist"})
        term.wait_until(lambda: len(self.spool()) >= len(expected), what="the printout in LPT1")
        self.assertEqual(self.spool(), expected)
        # The calendar view is back, with the key help below the panel.
        term.wait_for("<F4> Print")
        self.assertNotIn("<ESC> Quit", "\n".join(term.screen()))

        term.send("f10")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(self.spool(), expected, "nothing more is printed at the end")


if __name__ == "__main__":
    unittest.main()
