"""Started where it cannot drive a terminal (standard input or output not a terminal, TERM
unset, unknown or unable to place the cursor), the calendar writes one line to standard error
and ends with status 1, before it creates, reads or locks any file and without changing the
terminal's modes."""

import os
import pty
import subprocess
import tempfile
import termios
import unittest

from tmux_term import BINARY, require_tools


class NoTerminalTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)

    def run_without_terminal(self, stdin_tty, stdout_tty, term):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        modes = termios.tcgetattr(slave)
        env = {k: v for k, v in os.environ.items() if k != "TERM"}
        if term is not None:
            env["TERM"] = term
        with tempfile.TemporaryDirectory() as data_dir:
            run = subprocess.run([BINARY], cwd=data_dir, env=env,
                                 stdin=slave if stdin_tty else subprocess.DEVNULL,
                                 stdout=slave if stdout_tty else subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=10)
            names = os.listdir(data_dir)
        self.assertEqual(termios.tcgetattr(slave), modes, "the terminal's modes were changed")
        os.set_blocking(master, False)
        try:
            shown = os.read(master, 4096)
        except BlockingIOError:
            shown = b""
        self.assertEqual(shown, b"", "something was sent to the terminal")
        return run, names

    def test_refuses_with_one_line_and_touches_nothing(self):
        cases = [
            ("standard input not a terminal", False, True, "xterm", "standard input is not a terminal"),
            ("standard output not a terminal", True, False, "xterm", "standard output is not a terminal"),
            ("TERM unset", True, True, None, "TERM is not set"),
            ("TERM empty", True, True, "", "TERM is not set"),
            ("TERM unknown", True, True, "no-such-terminal", '"no-such-terminal" is not known'),
            ("a terminal that cannot place the cursor", True, True, "dumb", "cannot place the cursor"),
        ]
        for what, stdin_tty, stdout_tty, term, reason in cases:
            with self.subTest(what):
                run, names = self.run_without_terminal(stdin_tty, stdout_tty, term)
                self.assertEqual(run.returncode, 1)
                lines = run.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertTrue(lines[0].startswith("varnolik: ") and reason in lines[0], lines[0])
                self.assertEqual(names, [], "files were created")
                if not stdout_tty:
                    self.assertEqual(run.stdout, b"", "something was written to standard output")


if __name__ == "__main__":
    unittest.main()
