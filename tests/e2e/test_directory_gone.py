"""The data directory removed or renamed while the calendar runs: no step of the stop may fail
on it. Removed, F10 twice keeps the month in a recovery file named after the directory it was
started in and ends with status 3; SIGHUP keeps both the month and the note pad so and ends
with 129. Renamed, F10 saves into the directory under its new name."""

import os
import shutil
import signal
import tempfile
import unittest

from tmux_term import TODAY_HEADER, CalendarCase, Term, shell_quote
import varnolik_files
from varnolik_files import slot_number

MONTH = "Sep88apt.dat"


class AwayTerm(Term):
    """The calendar with its exit status and standard error kept outside its data directory."""

    def __init__(self):
        self.outside = tempfile.mkdtemp(prefix="varnolik-e2e-out-")
        super().__init__()
        self.status_file = os.path.join(self.outside, "status")
        self.err_file = os.path.join(self.outside, "stderr")
        self.started_in = os.path.realpath(self.data_dir)

    def launch_command(self):
        quoted = shell_quote(self.binary)
        return super().launch_command().replace(f"{quoted};", f"{quoted} 2>{shell_quote(self.err_file)};", 1)

    def recovery_copy(self, name):
        return os.path.join(self.recovery_home, "varnolik", self.started_in.replace("/", "%") + "%" + name)

    def stderr(self):
        with open(self.err_file) as f:
            return f.read()

    def cleanup(self):
        super().cleanup()
        shutil.rmtree(self.outside, ignore_errors=True)


class DirectoryGone(CalendarCase):
    def calendar(self):
        term = AwayTerm()
        self.addCleanup(term.cleanup)
        term.start()
        term.send("x")
        term.wait_for(TODAY_HEADER)
        term.send("ins", "Dentist", "enter")
        term.wait_until(lambda: "Dentist" in term.row(11), what="the appointment on the 8:00 row")
        return term

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_removed_then_f10_twice_keeps_a_recovery_copy(self):
        term = self.calendar()
        shutil.rmtree(term.data_dir)
        term.send("f10")
        term.wait_until(lambda: "F10 again quits" in term.row(22), what="the failed save on row 22")
        term.send("f10")
        self.assertEqual(term.exit_status(), 3, term.stderr())
        copy = term.recovery_copy(MONTH)
        self.assertEqual(self.read(copy), varnolik_files.month_record(slot_number(28, 1), "Dentist"))
        self.assertIn(f"a copy is in {copy}", term.stderr())
        self.assertNotIn("stopped by an error", term.stderr())

    def test_removed_then_hang_up_keeps_the_month_and_the_note_pad(self):
        term = self.calendar()
        term.send("f5")
        term.wait_for("NOTE PAD")
        term.send("ins", "Call the bank", "enter", "esc")
        term.wait_for(TODAY_HEADER)
        shutil.rmtree(term.data_dir)
        os.kill(term.pid(), signal.SIGHUP)
        self.assertEqual(term.exit_status(), 128 + signal.SIGHUP)
        self.assertEqual(self.read(term.recovery_copy(MONTH)),
                         varnolik_files.month_record(slot_number(28, 1), "Dentist"))
        self.assertEqual(self.read(term.recovery_copy("notepad.dat")),
                         varnolik_files.note_pad_bytes({1: "Call the bank"}))

    def test_renamed_then_f10_saves_under_the_new_name(self):
        term = self.calendar()
        renamed = term.data_dir + "-renamed"
        os.rename(term.data_dir, renamed)
        self.addCleanup(shutil.rmtree, renamed, True)
        term.send("f10")
        self.assertEqual(term.exit_status(), 0, term.stderr())
        self.assertEqual(self.read(os.path.join(renamed, MONTH)),
                         varnolik_files.month_record(slot_number(28, 1), "Dentist"))


if __name__ == "__main__":
    unittest.main()
