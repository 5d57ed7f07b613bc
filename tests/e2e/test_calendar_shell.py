"""The calendar shell in a real terminal: the title with this year, the calendar view of
today, the header rewritten shorter, the next month in six week rows, and F10 back to the shell."""

import os
import signal
import subprocess
import tempfile
import unittest

from tmux_term import BINARY, Term, require_tools
from varnolik_files import month_record, slot_number

INITIALS = "║ S│ M│ T│ W│ T│ F│ S║"
BOTTOM = "╚══╧══╧══╧══╧══╧══╧══╝"


def calendar_pid(term):
    """The calendar's own process: faketime runs it as a child of its own."""
    pid = term.pid()
    for _ in range(3):
        with open(f"/proc/{pid}/comm") as f:
            if f.read().strip() == "varnolik":
                return pid
        children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
        if not children:
            break
        pid = int(children[0])
    raise AssertionError("the calendar's process was not found")


def header_row(date):
    return INITIALS + " " * 18 + date


class CalendarShellTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        self.term = Term(today="1988-09-28", width=80, height=25)
        self.addCleanup(self.term.cleanup)

    def test_title_calendar_moves_next_month_and_quit(self):
        t = self.term.start()
        self.assertEqual(t.row(3).rstrip(), " " * 24 + "║              1988              ║")
        self.assertEqual(t.row(21).rstrip(), " " * 24 + "Press any KEY to continue.")

        t.send("x")
        t.wait_for("Wednesday September 28,1988")
        rows = [line.rstrip() for line in t.screen()]
        self.assertEqual(rows[0], "╔══╤══╤══╤══╤══╤══╤══╗")
        self.assertEqual(rows[1], header_row("Wednesday September 28,1988"))
        self.assertEqual(rows[1].index("Wednesday"), 40)
        self.assertEqual(rows[2], "╟──┼──┼──┼──┼──┼──┼──╢")
        self.assertEqual(rows[3:9], [
            "║  │  │  │  │ 1│ 2│ 3║",
            "║ 4│ 5│ 6│ 7│ 8│ 9│10║",
            "║11│12│13│14│15│16│17║",
            "║18│19│20│21│22│23│24║",
            "║25│26│27│28│29│30│  ║",
            BOTTOM,
        ])
        self.assertEqual(t.reverse_columns(7), [10, 11], "the 28th in reverse video")

        t.send("right", "right")
        t.wait_for("Friday September 30,1988")
        self.assertEqual(t.row(1).rstrip(), header_row("Friday September 30,1988"),
                         "nothing of the longer header may be left")
        t.wait_until(lambda: t.reverse_columns(7) == [16, 17], what="the 30th highlighted")

        t.send("f2")
        t.wait_for("Sunday October 30,1988")
        rows = [line.rstrip() for line in t.screen()]
        self.assertEqual(rows[3:10], [
            "║  │  │  │  │  │  │ 1║",
            "║ 2│ 3│ 4│ 5│ 6│ 7│ 8║",
            "║ 9│10│11│12│13│14│15║",
            "║16│17│18│19│20│21│22║",
            "║23│24│25│26│27│28│29║",
            "║30│31│  │  │  │  │  ║",
            BOTTOM,
        ])

        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        t.wait_until(lambda: not any("║" in line or "Oct" in line for line in t.screen()),
                     what="the calendar gone from the terminal")
        t.send("echo shell-is-$((40+2))", "enter")
        t.wait_for("shell-is-42")

    def test_stop_from_outside_saves_and_ends_with_the_signal(self):
        t = self.term.start()
        t.send("x")
        t.wait_for("Wednesday September 28,1988")
        t.send("ins", "Dentist", "enter")
        t.wait_until(lambda: "Dentist" in t.row(11), what="the appointment on the panel")
        os.kill(calendar_pid(t), signal.SIGTERM)
        self.assertEqual(t.exit_status(), 128 + signal.SIGTERM)
        record = t.file_bytes("Sep88apt.dat")
        self.assertEqual(record, month_record(slot_number(28, 1), "Dentist"))


class WithoutATerminalTest(unittest.TestCase):
    def test_refuses_before_touching_any_file(self):
        require_tools(self)
        with tempfile.TemporaryDirectory() as data_dir:
            run = subprocess.run([BINARY, "ignored", "arguments"], cwd=data_dir, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=10)
            self.assertEqual(run.returncode, 1)
            self.assertTrue(run.stderr.strip(), "a reason on standard error")
            self.assertEqual(os.listdir(data_dir), [])


if __name__ == "__main__":
    unittest.main()
