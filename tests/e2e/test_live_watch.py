"""The open calendar beside other programs: a month file written by another program is on its
screen within a second, by whichever name it was written, and a watching reminder started beside
it reminds of an appointment typed a minute before it begins, the calendar's saves at idle
seen by the reminder's watch wherever the month file's links lead."""

import os
import queue
import signal
import subprocess
import tempfile
import shutil
import threading
import time
import unittest

from tmux_term import TODAY_HEADER, CalendarCase
import varnolik_files
from varnolik_files import slot_number

CLI = os.environ.get("VARNOLIK_CLI", "")
MONTH = "Sep88apt.dat"


def replace_by_rename(path, data):
    fresh = os.path.join(os.path.dirname(path), ".other-program")
    with open(fresh, "wb") as f:
        f.write(data)
    os.rename(fresh, path)


class LiveWatchTest(CalendarCase):
    def setUp(self):
        super().setUp()
        if not CLI or not os.path.exists(CLI):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")

    def elsewhere(self):
        path = tempfile.mkdtemp(prefix="varnolik-e2e-elsewhere-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def link_month_elsewhere(self, t):
        """The month file kept in another directory, the data directory's name a link to it."""
        other = os.path.join(self.elsewhere(), MONTH)
        with open(other, "wb"):
            pass
        os.symlink(other, os.path.join(t.data_dir, MONTH))
        return other

    def test_another_programs_write_is_on_the_screen_within_a_second(self):
        t = self.start_calendar()
        other = self.link_month_elsewhere(t)
        cases = [
            ("replaced by a rename at the link's target", other, "Dentist moved"),
            ("written in place at the link's target", None, "Dentist at four"),
        ]
        for name, renamed, text in cases:
            with self.subTest(name):
                data = varnolik_files.month_record(slot_number(28, 1), text)
                began = time.monotonic()
                if renamed:
                    replace_by_rename(renamed, data)
                else:
                    with open(other, "r+b") as f:
                        f.truncate(0)
                        f.write(data)
                t.wait_until(lambda: text in t.row(11), timeout=1.0, what=f"{text!r} on the 8:00 row")
                print(f"{name}: on the screen after {time.monotonic() - began:.3f} s")
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        self.assertTrue(os.path.islink(os.path.join(t.data_dir, MONTH)))

    def start_watch(self, data_dir, now):
        process = subprocess.Popen([CLI, "-C", data_dir, "remind", "--watch"],
                                   env={**os.environ, **varnolik_files.faketime_env(now), "TZ": "UTC",
                                        "LC_ALL": "C.UTF-8"},
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        process.lines = queue.Queue()

        def read_lines():
            for line in process.stdout:
                process.lines.put(line.rstrip("\n"))

        reader = threading.Thread(target=read_lines, daemon=True)
        reader.start()

        def end():
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                process.wait(timeout=5)
            reader.join(timeout=5)
            process.stdout.close()
            process.stderr.close()

        self.addCleanup(end)
        return process

    def test_the_watching_reminder_reminds_of_an_appointment_typed_a_minute_before(self):
        for linked in (False, True):
            with self.subTest("the month file a link to another directory" if linked else "the month file"):
                now = "1988-09-28 12:29:00"
                t = self.start_calendar(today=now, extra_env={"TZ": "UTC"})
                if linked:
                    self.link_month_elsewhere(t)
                watch = self.start_watch(t.data_dir, now)
                time.sleep(0.5)
                # 12:30 is the tenth half-hour from 8:00.
                t.send(*["space"] * 9)
                t.send("ins", "Lunch with Ann", "enter")
                t.wait_until(lambda: "Lunch with Ann" in t.row(20), what="the appointment on the 12:30 row")
                try:
                    line = watch.lines.get(timeout=5)
                except queue.Empty:
                    line = None
                self.assertEqual(line, "12:30 Lunch with Ann")
                t.send("f10")
                self.assertEqual(t.exit_status(), 0)
                watch.send_signal(signal.SIGTERM)
                self.assertEqual(watch.wait(timeout=5), 0)
                self.assertEqual(watch.stderr.read(), "")


if __name__ == "__main__":
    unittest.main()
