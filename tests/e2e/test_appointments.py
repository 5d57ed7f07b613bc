"""Appointments in a real terminal: one typed over the hour bar, F10, the month file's bytes,
and the calendar started again in the same directory showing it in the day panel."""

import os
import shutil
import struct
import tempfile
import unittest

from tmux_term import Term, require_tools

TEXT = "Dentist, bring the forms"
SLOT = 27 * 22 + 2  # the 28th at 8:30


class AppointmentsTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        self.data_dir = tempfile.mkdtemp(prefix="varnolik-e2e-appointments-")
        self.addCleanup(shutil.rmtree, self.data_dir, True)

    def run_calendar(self):
        term = Term(data_dir=self.data_dir, today="1988-09-28")
        self.addCleanup(term.cleanup)
        # The status a run before this one left must not be taken for this run's.
        if os.path.exists(term.status_file):
            os.remove(term.status_file)
        term.start()
        term.send("x")
        term.wait_for("Wednesday September 28,1988")
        return term

    def test_typed_appointment_is_saved_and_shown_after_a_restart(self):
        t = self.run_calendar()
        t.send("space", "ins")
        t.send(TEXT)
        t.wait_for(TEXT)
        t.send("enter")
        t.wait_until(lambda: t.row(12).rstrip() == "  8:30 " + TEXT.ljust(32) + "  2:00",
                     what="the text in the 8:30 slot")
        t.wait_until(lambda: t.reverse_columns(12) == list(range(7, 39)),
                     what="the typed text in reverse video over the bar")
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        t.close()

        self.assertEqual(t.file_bytes("Sep88apt.dat"),
                         struct.pack("<H", SLOT) + TEXT.ljust(32).encode("ascii"))

        again = self.run_calendar()
        self.assertEqual(again.row(12).rstrip(), "  8:30 " + TEXT.ljust(32) + "  2:00")
        self.assertEqual(again.reverse_columns(11), list(range(7, 39)), "the bar starts on 8:00")
        again.send("f10")
        self.assertEqual(again.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
