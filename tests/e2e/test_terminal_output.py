"""What the calendar sends to a real terminal: each frame goes out in one write, not one write
per cursor movement, and keys typed ahead are handled without painting a frame for each; at
start-up it enters the alternate screen once and reads its terminfo entry once."""

import os
import re
import subprocess
import time
import unittest

from tmux_term import BINARY, CalendarCase, Term, shell_quote

RIGHT = b"\x1b[C"


def write_calls(pid):
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("syscw:"):
                return int(line.split()[1])
    raise AssertionError("no syscw in /proc/<pid>/io")


class TerminalOutputTest(CalendarCase):
    def setUp(self):
        super().setUp()
        self.t = self.start_calendar()
        self.pid = self.t.pid()
        self.assertIsNotNone(self.pid, "the calendar's process")

    def settle(self):
        # Whatever a frame still had to send has gone out by now.
        time.sleep(0.3)

    def test_each_frame_is_one_write(self):
        t = self.t
        # key, what shows once its frame is there, most writes allowed (a whole screen may fill
        # curses' output buffer once)
        cases = [
            ("right", lambda: "Thursday September 29,1988" in t.row(1), 1),
            ("space", lambda: t.reverse_columns(12) == list(range(7, 39)), 1),
            ("f5", lambda: "NOTE PAD" in t.row(1), 2),
            ("esc", lambda: "Thursday September 29,1988" in t.row(1), 2),
        ]
        self.settle()
        for key, shown, most in cases:
            with self.subTest(key=key):
                before = write_calls(self.pid)
                t.send(key)
                t.wait_until(shown, what=f"the screen after {key}")
                self.settle()
                self.assertLessEqual(write_calls(self.pid) - before, most)

    def test_keys_typed_ahead_paint_no_frame_each(self):
        t = self.t
        log = os.path.join(t.data_dir, ".terminal-output")
        t.tmux("pipe-pane", "-o", f"cat > '{log}'")
        self.settle()

        t.send_hex(*RIGHT)
        t.wait_for("Thursday September 29,1988")
        self.settle()
        one_key = os.path.getsize(log)
        self.assertGreater(one_key, 0)

        # 200 moves in one go: from the 29th round the 30 days of September to the 19th.
        t.send_hex(*(RIGHT * 200))
        t.wait_for("Monday September 19,1988")
        self.settle()
        typed_ahead = os.path.getsize(log) - one_key
        self.assertLess(typed_ahead, 10 * one_key, "a frame painted for most of the 200 keys")

        t.send("f10")
        self.assertEqual(t.exit_status(), 0)


class StartUpTest(CalendarCase):
    def test_enters_the_alternate_screen_once_and_reads_the_entry_once(self):
        for term_type in ("xterm-256color", "tmux-256color"):
            with self.subTest(term=term_type):
                enter, leave = (subprocess.run(["tput", "-T", term_type, name], capture_output=True,
                                               check=True).stdout for name in ("smcup", "rmcup"))
                self.assertTrue(enter and leave, "the entry has an alternate screen")
                # LeakSanitizer cannot run under strace, in a sanitizer build.
                t = Term(term=term_type, extra_env={
                    "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
                self.addCleanup(t.cleanup)
                trace = os.path.join(t.data_dir, ".openat-trace")
                log = os.path.join(t.data_dir, ".terminal-output")
                # The pause lets the pane's output be piped to the log before the program starts.
                t.wrapper = lambda program: "sleep 0.5; " + program.replace(
                    shell_quote(BINARY), f"strace -f -qq -o {shell_quote(trace)} -e trace=openat "
                    + shell_quote(BINARY))
                t.start(wait_for=None)
                t.tmux("pipe-pane", "-o", f"cat > {shell_quote(log)}")
                t.wait_for("Press any KEY")
                time.sleep(0.3)
                with open(log, "rb") as f:
                    sent = f.read()
                self.assertEqual((sent.count(enter), sent.count(leave)), (1, 0),
                                 "alternate screen entered and left before the title")
                t.send("x", "f10")
                self.assertEqual(t.exit_status(), 0)
                with open(trace) as f:
                    opened = [line for line in f
                              if re.search(rf'openat\(.*"[^"]*/{re.escape(term_type)}"', line)
                              and "ENOENT" not in line]
                self.assertEqual(len(opened), 1, "".join(opened))


if __name__ == "__main__":
    unittest.main()
