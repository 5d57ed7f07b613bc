"""A second calendar started in a directory where one already runs: it says which process
holds the directory on one line of standard error, ends with status 1, and touches neither
the files nor its terminal; the first copy goes on and saves as usual. Once the first copy has
ended, by F10 or killed outright, the directory is free again. Where the lock file's name holds
anything but a plain file of one link, no copy starts, and none touches the month file; where
nobody may create the lock file, the directory itself still keeps the second copy out."""

import os
import pty
import signal
import subprocess
import termios
import time
import unittest

from tmux_term import BINARY, TODAY_HEADER, CalendarCase, Term, shell_quote
from varnolik_files import month_record, note_pad_bytes, slot_number

APPOINTMENT = "Dentist at nine"
OLD_MONTH = month_record(1, "Old appointment")
OLD_NOTES = note_pad_bytes({3: "An old note"})
GUARD = "varnolik: cannot guard this directory against a second copy: "


def as_nobody():
    os.setgroups([])
    os.setresgid(65534, 65534, 65534)
    os.setresuid(65534, 65534, 65534)


class NobodyTerm(Term):
    """The calendar run by the unprivileged user, on the machine's own date (the tests that use
    it look at no month file)."""

    def launch_command(self):
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        return (f"cd {shell_quote(self.data_dir)} && export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM={self.term} && "
                f"setpriv --reuid=65534 --regid=65534 --clear-groups {shell_quote(self.binary)}; "
                f"echo $? > {shell_quote(self.status_file)}")


def snapshot(directory):
    """Every entry with its bytes and modification time."""
    entries = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            entries[name] = (f.read(), os.stat(path).st_mtime_ns)
    return entries


def settled(directory, month_bytes):
    """Whether the September month file holds what is given, and the directory nothing but it,
    the note pad and the calendar's lock file: a save is over."""
    if set(os.listdir(directory)) != {"Sep88apt.dat", "notepad.dat", ".varnolik.lock"}:
        return False
    with open(os.path.join(directory, "Sep88apt.dat"), "rb") as f:
        return f.read() == month_bytes


class SecondCopyTest(CalendarCase):
    shared_data_dir = True

    def run_second(self, preexec_fn=None, timeout=10):
        """The second copy on a terminal of its own, as a user would start it."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        modes = termios.tcgetattr(slave)
        try:
            run = subprocess.run([BINARY], cwd=self.data_dir, env={**os.environ, "TERM": "xterm-256color"},
                                 stdin=slave, stdout=slave, stderr=subprocess.PIPE, timeout=timeout,
                                 preexec_fn=preexec_fn)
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
            f.write(OLD_NOTES)
        first = self.start_calendar()
        first.send("ins", APPOINTMENT, "enter")
        first.wait_until(lambda: APPOINTMENT in first.row(11), what="the appointment on the panel")
        # The panel shows the appointment before the save that follows Enter is over; until then
        # the month file's lock and the new copy come and go beside it.
        saved = month_record(slot_number(28, 1), APPOINTMENT)
        first.wait_until(lambda: settled(self.data_dir, saved), what="the save after Enter")
        before = snapshot(self.data_dir)

        run = self.run_second()
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.decode(),
                         f"varnolik: already running in this directory (process {first.pid()})\n")
        self.assertEqual(snapshot(self.data_dir), before, "the second copy touched the files")

        first.send("f10")
        self.assertEqual(first.exit_status(), 0)
        self.assertEqual(first.file_bytes("Sep88apt.dat"),
                         month_record(slot_number(28, 1), APPOINTMENT))
        self.assertEqual(first.file_bytes("notepad.dat"), OLD_NOTES)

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

    def start_first(self, term):
        """Starts a copy in tmux; True when it runs (it shows its title), False when it ended."""
        self.addCleanup(term.cleanup)
        term.start(wait_for=None)
        deadline = time.time() + 10
        while time.time() < deadline:
            if os.path.exists(term.status_file):
                return False
            if any("Press any KEY" in row for row in term.screen()):
                return True
            time.sleep(0.05)
        raise AssertionError("the calendar neither started nor ended:\n" + "\n".join(term.screen()))

    def test_no_copy_starts_where_the_lock_file_is_not_a_plain_file(self):
        lock = lambda: os.path.join(self.data_dir, ".varnolik.lock")
        precious = lambda: os.path.join(self.data_dir, "precious")
        cases = [
            ("a directory", lambda: os.mkdir(lock()), "is a directory"),
            ("a symbolic link", lambda: os.symlink(precious(), lock()), "is a symbolic link"),
            ("a dangling symbolic link", lambda: os.symlink(os.path.join(self.data_dir, "nowhere"), lock()),
             "is a symbolic link"),
            ("a FIFO", lambda: os.mkfifo(lock()), "is a FIFO"),
            ("a hard link", lambda: os.link(precious(), lock()), "has 2 links (other names for the same file)"),
        ]
        for what, plant, reason in cases:
            with self.subTest(lock_file=what):
                for name in os.listdir(self.data_dir):
                    path = os.path.join(self.data_dir, name)
                    os.rmdir(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
                with open(precious(), "wb") as f:
                    f.write(b"precious\n")
                with open(os.path.join(self.data_dir, "Sep88apt.dat"), "wb") as f:
                    f.write(OLD_MONTH)
                plant()
                message = f"{GUARD}{lock()} {reason}"

                first = Term(data_dir=self.data_dir)
                if self.start_first(first):
                    # Unguarded, it would lose the second copy's work to its own F10.
                    first.send("x")
                    first.wait_for(TODAY_HEADER)
                    first.send("ins", "First copy", "enter", "f10")
                    first.exit_status()
                self.assertEqual(first.exit_status(), 1)
                self.assertIn(message, "".join(row.ljust(80) for row in first.screen()))

                second = self.run_second(timeout=5)
                self.assertEqual(second.returncode, 1)
                self.assertEqual(second.stderr.decode(), message + "\n")
                self.assertEqual(first.file_bytes("Sep88apt.dat"), OLD_MONTH)
                self.assertEqual(first.file_bytes("precious"), b"precious\n")
                self.assertFalse(os.path.exists(os.path.join(self.data_dir, "nowhere")))
                first.cleanup()

    def test_a_directory_nobody_may_write_in_still_keeps_the_second_copy_out(self):
        os.chmod(self.data_dir, 0o755)
        first = NobodyTerm(data_dir=self.data_dir)
        self.assertTrue(self.start_first(first), "the first copy did not start")
        self.assertFalse(os.path.exists(os.path.join(self.data_dir, ".varnolik.lock")))

        second = self.run_second(preexec_fn=as_nobody, timeout=5)
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr.decode(), "varnolik: already running in this directory\n")

        first.send("x")
        first.wait_until(lambda: "F10" in "".join(first.screen()), what="the calendar view")
        first.send("f10")
        self.assertEqual(first.exit_status(), 0)

    def test_no_copy_starts_on_another_users_lock_file_it_may_not_open(self):
        os.chmod(self.data_dir, 0o777)
        lock = os.path.join(self.data_dir, ".varnolik.lock")
        open(lock, "wb").close()
        os.chmod(lock, 0)
        with open(os.path.join(self.data_dir, "Sep88apt.dat"), "wb") as f:
            f.write(OLD_MONTH)
        for copy in ("first", "second"):
            with self.subTest(copy=copy):
                run = self.run_second(preexec_fn=as_nobody, timeout=5)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr.decode(), f"{GUARD}cannot open {lock}: Permission denied\n")
        with open(os.path.join(self.data_dir, "Sep88apt.dat"), "rb") as f:
            self.assertEqual(f.read(), OLD_MONTH)


if __name__ == "__main__":
    unittest.main()
