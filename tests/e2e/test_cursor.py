"""Where the terminal's cursor is left after each key, read from tmux: hidden on the selected
date or on the bar (calendar view, note pad), on a failed save's message until the next key,
shown where the next character of a typed line goes and on the date to be marked for printing,
and shown after the title's prompt. The bytes each key sends are checked too: a cursor that is
shown is shown only once it stands where it rests, and one that is hidden is hidden before
anything of the frame is drawn, so it is never seen anywhere else. Under two terminal types
and two locales at once, each key sent as that terminal sends it."""

import os
import re
import shutil
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from journey_support import Keyboard, LoggedTerm, cursor, terminal_keys
from tmux_term import require_tools

COMBINATIONS = [(term, lang) for term in ("xterm-256color", "linux") for lang in ("C.UTF-8", "C")]

SHOWN, HIDDEN = True, False

# Today is Wednesday 28 September 1988: September starts on a Thursday, October on a Saturday.
# (keys, where the cursor is then as tmux gives it: column, row, shown; what the step is)
WALK = [
    (["x"], (11, 7, HIDDEN), "past the title: the 28th's units digit"),
    (["right"], (14, 7, HIDDEN), "Right: the 29th"),
    (["space"], (7, 12, HIDDEN), "Space: the bar on 8:30"),
    (["ins"], (7, 12, SHOWN), "Ins: the slot's first place"),
    (["Den"], (10, 12, SHOWN), "three letters typed"),
    (["bspace"], (9, 12, SHOWN), "Backspace"),
    (["enter"], (7, 12, HIDDEN), "Enter ends the line"),
    (["del"], (7, 12, HIDDEN), "Del"),
    (["ins", "De", "enter"], (7, 12, HIDDEN), "a line typed and ended"),
    (["q"], (7, 12, HIDDEN), "a key without a command"),
    (["up"], (14, 6, HIDDEN), "Up: the 22nd"),
    (["f2"], (20, 6, HIDDEN), "F2: October 22nd"),
    (["f1"], (14, 6, HIDDEN), "F1: September 22nd"),
    (["f3"], (11, 7, HIDDEN), "F3: today"),
    (["f4"], (13, 11, SHOWN), "F4: the 1st's mark"),
    (["space"], (13, 12, SHOWN), "Space: the 2nd's mark"),
    (["enter"], (13, 13, SHOWN), "Enter: the 3rd's mark"),
    (["esc"], (11, 7, HIDDEN), "Esc: back on the 28th"),
    (["f5"], (5, 3, HIDDEN), "F5: the note bar's first character"),
    (["space"], (5, 4, HIDDEN), "Space: row 2"),
    (["ins"], (5, 4, SHOWN), "Ins"),
    (["abc"], (8, 4, SHOWN), "three letters typed"),
    (["enter"], (5, 4, HIDDEN), "Return ends the line"),
    (["del"], (5, 4, HIDDEN), "Del"),
    (["pgdn"], (5, 3, HIDDEN), "PgDn: page 2, row 1"),
    (["space", "pgup"], (5, 3, HIDDEN), "Space, PgUp: page 1, row 1"),
    (["esc"], (11, 7, HIDDEN), "Esc: back on the 28th"),
]

# With the month file made a directory, nothing can be saved into it.
MESSAGE_WALK = [
    (["space", "ins", "Lunch", "enter"], (1, 22, HIDDEN), "a line typed on 8:30: its save fails, on the message"),
    (["f2"], (1, 22, HIDDEN), "F2 cannot save: on the message"),
    (["q"], (7, 12, HIDDEN), "a key without a command: back on the bar"),
    (["right"], (14, 7, HIDDEN), "Right: the 29th"),
    (["f10"], (1, 22, HIDDEN), "F10 cannot save: on the message"),
    (["pgup"], (14, 7, HIDDEN), "a key without a command: back on the date"),
]

TOKEN = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()*+].|\x1b.|[\x00-\x1f\x7f]|[^\x00-\x1f\x1b\x7f]+")
MOVES = set(b"HfGdABCDEFe`a")
WRITES = set(b"XKJb@PLMST")


def kinds(chunk):
    """What a terminal was sent, as a list of 'show', 'hide', 'move', 'write' (everything that
    changes the screen) and nothing for the rest (attributes, character sets, the bell)."""
    out = []
    for token in TOKEN.findall(chunk):
        if token.startswith(b"\x1b["):
            final, body = token[-1], token[2:-1]
            if body == b"?25" and final in b"hl":
                out.append("show" if final == ord("h") else "hide")
            elif body.startswith(b"?") or final == ord("m"):
                continue  # modes, and the Linux console's cursor shape
            elif final in MOVES:
                out.append("move")
            elif final in WRITES:
                out.append("write")
            else:
                out.append(f"unknown {token!r}")
        elif token.startswith(b"\x1b") or token in (b"\x07", b"\x0e", b"\x0f"):
            continue
        elif token in (b"\r", b"\n", b"\b", b"\t"):
            out.append("move")
        elif token[0] < 32 or token[0] == 127:
            out.append(f"unknown {token!r}")
        else:
            out.append("write")
    return out


def order_problem(chunk):
    """Why the cursor could be seen elsewhere than where it rests, or None."""
    seen = kinds(chunk)
    unknown = [k for k in seen if k.startswith("unknown")]
    if unknown:
        return f"sequences this check does not know: {unknown}"
    if "show" in seen and any(k in ("move", "write") for k in seen[seen.index("show"):]):
        return "the cursor was shown before the frame was drawn and the cursor placed"
    if "hide" in seen and any(k in ("move", "write") for k in seen[:seen.index("hide")]):
        return "the cursor was hidden only after part of the frame was drawn"
    return None


class Walk:
    def __init__(self, term_type, lang):
        self.what = f"{term_type}/{lang}"
        self.term = LoggedTerm(today="1988-09-28", term=term_type, lang=lang)
        self.term.log_path = os.path.join(self.term.data_dir, ".terminal-output")
        self.kb = Keyboard(self.term, terminal_keys(term_type))
        self.failures = []

    def log_size(self):
        return os.path.getsize(self.term.log_path) if os.path.exists(self.term.log_path) else 0

    def settle(self):
        """Waits until the terminal has been sent nothing for a while."""
        size, quiet_since = self.log_size(), time.time()
        while time.time() - quiet_since < 0.3:
            time.sleep(0.05)
            if self.log_size() != size:
                size, quiet_since = self.log_size(), time.time()

    def press(self, key, what):
        """One key (or one run of typed text), and the order of what it sent."""
        before = self.log_size()
        self.kb.press(key)
        deadline = time.time() + 10
        while time.time() < deadline and self.log_size() == before:
            time.sleep(0.02)
        self.settle()
        with open(self.term.log_path, "rb") as f:
            f.seek(before)
            chunk = f.read()
        problem = order_problem(chunk)
        if problem:
            self.failures.append(f"{self.what}: {key} in {what}: {problem}: {chunk[-200:]!r}")

    def step(self, keys, expected, what):
        for key in keys:
            self.press(key, what)
        actual = cursor(self.term)
        if actual != expected:
            self.failures.append(f"{self.what}: after {what}: cursor {actual}, expected {expected}")

    def run(self):
        try:
            t = self.term
            t.start()
            self.settle()
            if cursor(t) != (50, 21, SHOWN):
                self.failures.append(f"{self.what}: the title: cursor {cursor(t)}, expected after the prompt")
            for step in WALK:
                self.step(*step)
            month = os.path.join(t.data_dir, "Sep88apt.dat")
            os.remove(month)
            os.mkdir(month)
            for step in MESSAGE_WALK:
                self.step(*step)
            os.rmdir(month)
            self.kb.press("f10")
            status = t.exit_status()
            if status != 0:
                self.failures.append(f"{self.what}: exit status {status}")
        except AssertionError as failure:
            self.failures.append(f"{self.what}: {failure}")
        finally:
            t.cleanup()
            shutil.rmtree(t.data_dir, ignore_errors=True)
        return self.failures


class CursorTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)

    def test_the_cursor_rests_on_what_is_selected(self):
        with ThreadPoolExecutor(max_workers=len(COMBINATIONS)) as pool:
            failures = sum(pool.map(lambda c: Walk(*c).run(), COMBINATIONS), [])
        self.assertEqual(failures, [], "\n".join(failures))

    def test_the_check_of_the_order_tells_a_late_show_and_a_late_hide(self):
        drawn = b"\x1b[12;8H\x1b(B\x1b[0;7mDen\x1b(B\x1b[m"
        cases = [
            (b"\x1b[?12l\x1b[?25h" + drawn, "shown before"),
            (drawn + b"\x1b[?25l\x1b[?1c", "hidden only after"),
            (drawn + b"\x1b[?12l\x1b[?25h", None),
            (b"\x1b[?25l\x1b[?1c" + drawn + b"\x08\x07", None),
            (b"\x1b[5;6H\x1b[70X\x1b[5d\x0e  \x0f\r", None),
        ]
        for chunk, expected in cases:
            with self.subTest(chunk=chunk):
                problem = order_problem(chunk)
                if expected is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(expected, problem or "")


if __name__ == "__main__":
    unittest.main()
