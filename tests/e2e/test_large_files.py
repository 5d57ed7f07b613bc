"""Month files and note pads far larger than any can be (sparse files of 1 TiB, made with
truncate, which cost no disk): the calendar starts, says on the screen that it cannot read them,
keeps what is typed elsewhere, and never writes over them."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_term import TODAY_HEADER, CalendarCase  # noqa: E402

TERABYTE = 1 << 40


class LargeFiles(CalendarCase):
    shared_data_dir = True

    def sparse(self, name):
        subprocess.run(["truncate", "-s", "1T", os.path.join(self.data_dir, name)], check=True)

    def test_a_huge_month_file_is_named_and_left_alone(self):
        self.sparse("Oct88apt.dat")
        term = self.start_calendar()
        term.send("f5")
        term.wait_for("NOTE PAD")
        term.send("ins", "Typed before F2", "enter", "esc")
        term.wait_for(TODAY_HEADER)
        term.send("f2")
        term.wait_for("October 28,1988")
        term.wait_until(lambda: term.row(22).strip() == "Cannot read Oct88apt.dat: File too large",
                        what="the month's read problem on row 22")
        term.send("ins", "Dentist", "enter")
        term.send("f10")
        term.wait_until(lambda: "F10 again quits" in term.row(22), what="the refused save")
        term.send("del", "f10")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(os.path.getsize(os.path.join(self.data_dir, "Oct88apt.dat")), TERABYTE)
        with open(os.path.join(self.data_dir, "notepad.dat"), "rb") as f:
            self.assertIn(b"Typed before F2", f.read())

    def test_a_huge_note_pad_does_not_stop_the_start(self):
        self.sparse("notepad.dat")
        term = self.start_calendar()
        term.send("f5")
        term.wait_until(lambda: term.row(20).strip() == "Cannot read notepad.dat: File too large",
                        what="the note pad's read problem on row 20")
        term.send("esc")
        term.wait_for(TODAY_HEADER)
        term.send("f10")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(os.path.getsize(os.path.join(self.data_dir, "notepad.dat")), TERABYTE)


if __name__ == "__main__":
    unittest.main()
