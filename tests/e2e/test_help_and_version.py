"""varnolik --help, -h and --version, run in a real terminal: each prints its text on standard
output and ends with status 0 without starting the calendar, so no lock, month file or note pad
appears in the directory and the terminal is sent nothing but that text. Any other argument is
still ignored: the calendar starts."""

import os
import pty
import subprocess
import tempfile
import termios
import unittest

from tmux_term import BINARY, CalendarCase, require_tools

VERSION = os.environ.get("VARNOLIK_VERSION", "")


def read_all(fd):
    shown = b""
    os.set_blocking(fd, False)
    while True:
        try:
            chunk = os.read(fd, 65536)
        except (BlockingIOError, OSError):
            return shown
        if not chunk:
            return shown
        shown += chunk


class HelpAndVersionTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)

    def run_in_terminal(self, *args):
        """The program with args, its standard input and output a terminal (TERM=xterm-256color):
        its status, what the terminal was sent, what went to standard error and the names left in
        the directory. A calendar that starts instead never ends by itself and is killed."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        modes = termios.tcgetattr(slave)
        env = {**os.environ, "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        with tempfile.TemporaryDirectory() as data_dir:
            try:
                run = subprocess.run([BINARY, *args], cwd=data_dir, env=env, stdin=slave,
                                     stdout=slave, stderr=subprocess.PIPE, timeout=5)
            except subprocess.TimeoutExpired:
                names = sorted(os.listdir(data_dir))
                self.fail(f"{args} started the calendar instead of ending; it left {names}")
            names = sorted(os.listdir(data_dir))
        self.assertEqual(termios.tcgetattr(slave), modes, "the terminal's modes were changed")
        return run.returncode, read_all(master).decode(), run.stderr.decode(), names

    def test_help_prints_the_usage_and_touches_nothing(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                status, shown, errors, names = self.run_in_terminal(option)
                self.assertEqual((status, errors, names), (0, "", []))
                self.assertNotIn("\x1b", shown, "the usage holds a terminal control sequence")
                lines = shown.replace("\r\n", "\n").rstrip("\n").split("\n")
                self.assertTrue(lines[0].startswith("usage: varnolik"), lines[0])
                for line in lines:
                    self.assertLessEqual(len(line), 80, line)
                text = "\n".join(lines)
                # The keys in brief, the files, and where the manual is.
                for needed in ("F1", "F10", "Ins", "Del", "Space", "notepad.dat", "apt.dat",
                               ".varnolik.lock", "LPT1", "man varnolik"):
                    self.assertIn(needed, text)

    def test_version_prints_the_project_version_and_touches_nothing(self):
        self.assertTrue(VERSION, "VARNOLIK_VERSION comes from ctest")
        status, shown, errors, names = self.run_in_terminal("--version")
        self.assertEqual((status, shown, errors, names), (0, f"varnolik {VERSION}\r\n", "", []))

    def test_a_failed_write_of_the_text_is_an_error(self):
        for option in ("--help", "--version"):
            with self.subTest(option), open("/dev/full", "w") as full:
                with tempfile.TemporaryDirectory() as data_dir:
                    run = subprocess.run([BINARY, option], cwd=data_dir, stdout=full,
                                         stderr=subprocess.PIPE, timeout=5)
                    self.assertEqual(os.listdir(data_dir), [])
                self.assertEqual(run.returncode, 1)
                self.assertRegex(run.stderr.decode(), r"^varnolik: .*No space left on device\n$")


class OtherArgumentsTest(CalendarCase):
    def test_any_other_argument_is_ignored(self):
        term = self.start_calendar(wrapper=lambda program: program + " --helpful -v stray")
        self.assertTrue(os.path.exists(os.path.join(term.data_dir, ".varnolik.lock")))
        term.send("f10")
        self.assertEqual(term.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
