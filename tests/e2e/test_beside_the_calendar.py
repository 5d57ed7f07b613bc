"""import and sync at work while the calendar is open in the same directory: neither refuses,
what they write comes onto the calendar's screen, what was typed in the calendar stays, and the
calendar's F10 keeps both."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tmux_term import CalendarCase
import varnolik_files
from varnolik_files import read_month

CLI = os.environ.get("VARNOLIK_CLI", "")
MONTH = "Sep88apt.dat"

EVENT = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:board@work\r\n"
         "DTSTAMP:19880901T000000Z\r\nDTSTART:19880928T100000\r\nDTEND:19880928T103000\r\n"
         "SUMMARY:Board meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


class BesideTheCalendarTest(CalendarCase):
    def setUp(self):
        super().setUp()
        if not CLI or not os.path.exists(CLI):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")

    def cli(self, data_dir, *arguments, stdin=None):
        return subprocess.run([CLI, "-C", data_dir, *arguments], input=stdin, capture_output=True, text=True,
                              timeout=60, env={**os.environ, **varnolik_files.faketime_env("1988-09-28 09:00:00"),
                                               "TZ": "UTC", "LC_ALL": "C.UTF-8"})

    def test_import_and_sync_run_while_the_calendar_is_open(self):
        t = self.start_calendar()
        t.send("ins", "Typed here", "enter")
        t.wait_until(lambda: "Typed here" in t.row(11), what="the typed appointment on the 8:00 row")
        # The idle save has written it before the import reads the month.
        t.wait_until(lambda: os.path.exists(os.path.join(t.data_dir, MONTH)), what="the idle save")

        imported = self.cli(t.data_dir, "import", "-", stdin=EVENT)
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.assertEqual(imported.stderr, "imported 1, unchanged 0, changed 0, not imported 0\n")
        t.wait_until(lambda: "Board meeting" in t.row(15), what="the imported event on the 10:00 row")

        vdir = tempfile.mkdtemp(prefix="varnolik-e2e-vdir-")
        self.addCleanup(shutil.rmtree, vdir, True)
        synced = self.cli(t.data_dir, "sync", "--vdir", vdir)
        self.assertEqual(synced.returncode, 0, synced.stderr)
        self.assertEqual(len(os.listdir(vdir)), 2, synced.stderr)

        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        self.assertEqual(read_month(os.path.join(t.data_dir, MONTH)),
                         {(28, 1): "Typed here", (28, 5): "Board meeting"})
        self.assertFalse([n for n in os.listdir(t.data_dir) if n.endswith(".lock") and n != ".varnolik.lock"
                          and n != ".varnolik.cli.lock"], "a write lock's file was left behind")


if __name__ == "__main__":
    unittest.main()
