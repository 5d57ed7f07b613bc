"""Keys that make signals on a shell's terminal (Ctrl+Z, Ctrl+\\, Ctrl+C), typed while the
calendar shuts down after F10: the terminal gets its signal keys back as it is given back, and
none of those signals may reach the terminal library's state while it is being freed, nor stop
or kill the program after its work is saved. Every run ends with status 0."""

import os
import time
import unittest

from tmux_term import TODAY_HEADER, CalendarCase, Term

RUNS = 100
SIGNAL_KEYS = ["C-z"] * 30 + ["C-\\", "C-c"]


class ShieldedShellTerm(Term):
    """The shell that runs the calendar ignores Ctrl+C until it has written the exit status: the
    keys still coming once the calendar has ended would interrupt it otherwise. (It ignores
    Ctrl+Z and Ctrl+\\ anyway, and the calendar puts in its own handler for SIGINT.)"""

    def launch_command(self):
        return f"trap '' INT; {super().launch_command()}; trap - INT"


class ShutdownRaceTest(CalendarCase):
    def test_signal_keys_typed_after_f10_never_crash_the_shutdown(self):
        term = ShieldedShellTerm()
        self.addCleanup(term.cleanup)
        term.start(wait_for=None)
        statuses = []
        for run in range(RUNS):
            if run > 0:
                term.tmux("send-keys", "-l", term.launch_command())
                term.tmux("send-keys", "Enter")
            term.wait_for("Press any KEY")
            term.send("x")
            term.wait_for(TODAY_HEADER)
            term.tmux("send-keys", "F10")
            # A stream of signal keys over the next moments, while the calendar saves and
            # gives the terminal back.
            deadline = time.time() + 1.0
            while time.time() < deadline and not os.path.exists(term.status_file):
                term.tmux("send-keys", *SIGNAL_KEYS, check=False)
            try:
                statuses.append(term.exit_status(timeout=5))
            except AssertionError as failure:
                self.fail(f"run {run + 1} of {RUNS} was stopped or lost: {failure}")
            # Back at the prompt, where the shell itself ignores those keys.
            term.send("clear", "enter")
        failed = [(run + 1, status) for run, status in enumerate(statuses) if status != 0]
        self.assertEqual(failed, [], f"runs that did not end with status 0, of {RUNS}")


if __name__ == "__main__":
    unittest.main()
