"""A second calendar started in a directory where one already runs: it says which process
holds the directory on one line of standard error, ends with status 1, and touches neither
the files nor its terminal; the first copy goes on and saves as usual. Once the first copy has
ended, by F10 or killed outright, the directory is free again."""

import os
import pty
import signal
import struct
import subprocess
import termios
import unittest

from tmux_term import BINARY, TODAY_HEADER, CalendarCase
APPOINTMENT = "Dentist at nine"


def snapshot(directory):
    """Every entry with its bytes and modification time."""
    entries = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            entries[name] = (f.read(), os.stat(path).st_mtime_ns)
    return entries


class SecondCopyTest(CalendarCase):
    shared_data_dir = True

    def run_second(self):
        """The second copy on a terminal of its own, as a user would start it."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        modes = termios.tcgetattr(slave)
        try:
            run = subprocess.run([BINARY], cwd=self.data_dir, env={**os.environ, "TERM": "xterm-256color"},
                                 stdin=slave, stdout=slave, stderr=subprocess.PIPE, timeout=10)
            self.assertEqual(termios.tcgetattr(slave), modes, "the second copy changed its terminal's modes")
        finally:
            os.close(slave)
        os.set_blocking(master, False)
        try:
            shown = os.read(master, 4096)
        except (BlockingIOError, OSError):
            shown = b""
        self.assertEqual(shown, b"", "the second copy wrote to its terminal")
        return run

    def test_second_copy_is_refused_and_the_first_saves_its_work(self):
        with open(os.path.join(self.data_dir, "notepad.dat"), "wb") as f:
            f.write(struct.pack("<H", 3) + b"An old note".ljust(70))
        first = self.start_calendar()
        first.send("ins", APPOINTMENT, "enter")
        first.wait_until(lambda: APPOINTMENT in first.row(11), what="the appointment on the panel")
        before = snapshot(self.data_dir)

        run = self.run_second()
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.decode(),
                         f"varnolik: already running in this directory (process {first.pid()})\n")
        self.assertEqual(snapshot(self.data_dir), before, "the second copy touched the files")

        first.send("f10")
        self.assertEqual(first.exit_status(), 0)
        self.assertEqual(first.file_bytes("Sep88apt.dat"),
                         struct.pack("<H", 27 * 22 + 1) + APPOINTMENT.ljust(32).encode("ascii"))
        self.assertEqual(first.file_bytes("notepad.dat"), struct.pack("<H", 3) + b"An old note".ljust(70))

    def test_the_directory_is_free_once_the_first_copy_has_ended(self):
        for how in ("F10", "SIGKILL"):
            with self.subTest(ended_by=how):
                first = self.start_calendar(header=None)
                if how == "F10":
                    first.send("x")
                    first.wait_for(TODAY_HEADER)
                    first.send("f10")
                    self.assertEqual(first.exit_status(), 0)
                else:
                    pid = first.pid()
                    os.kill(pid, signal.SIGKILL)
                    first.wait_until(lambda: not os.path.exists(f"/proc/{pid}"), what="the kill")
                first.cleanup()
                again = self.start_calendar()
                again.send("f10")
                self.assertEqual(again.exit_status(), 0)
                again.cleanup()


if __name__ == "__main__":
    unittest.main()
