"""The same program in a tmux server of its own, to count the cells a key really changes: the
screen read back with capture-pane -e as characters and their styles."""

import os
import re
import subprocess
import time
import uuid

from pty_program import COLUMNS, ROWS
from varnolik_files import shell_quote

TMUX_KEYS = {
    "right": "Right", "left": "Left", "up": "Up", "down": "Down", "ins": "IC", "del": "DC",
    "enter": "Enter", "esc": "Escape", "space": "Space",
    **{f"f{n}": f"F{n}" for n in range(1, 11)},
}


class TmuxScreen:
    """The same program in a tmux server of its own, to count the cells a key really changes."""

    def __init__(self, argv, cwd, env):
        self.socket = "varnolik-bench-" + uuid.uuid4().hex[:12]
        exports = " ".join(f"{name}={shell_quote(value)}" for name, value in env.items())
        command = f"cd {shell_quote(cwd)} && exec env {exports} " + " ".join(shell_quote(a) for a in argv)
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], check=True,
                              capture_output=True, text=True)

    def grid(self):
        lines = self.tmux("capture-pane", "-p", "-e", "-N").stdout.split("\n")[:ROWS]
        cells = []
        for line in lines:
            row, style = [], ()
            for token in re.findall(r"\x1b\[[0-9;:]*m|\x1b.|.", line):
                if token.startswith("\x1b["):
                    style = sgr(style, token[2:-1])
                elif not token.startswith("\x1b"):
                    row.append((token, style))
            row += [(" ", ())] * (COLUMNS - len(row))
            cells.append(row[:COLUMNS])
        cells += [[(" ", ())] * COLUMNS] * (ROWS - len(cells))
        return cells

    def settle(self, before=None, timeout=10.0):
        """The screen once it has changed from `before` and then held still for 0.25 s."""
        deadline = time.perf_counter() + timeout
        last, since = None, time.perf_counter()
        while time.perf_counter() < deadline:
            now = self.grid()
            if now != last:
                last, since = now, time.perf_counter()
            elif (before is None or now != before) and time.perf_counter() - since >= 0.25:
                return now
            time.sleep(0.03)
        return last

    def send(self, key):
        self.tmux("send-keys", TMUX_KEYS.get(key, key))

    def close(self):
        """Ends the server and removes its socket file, which tmux leaves behind."""
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        socket = os.path.join(os.environ.get("TMUX_TMPDIR") or "/tmp", f"tmux-{os.getuid()}", self.socket)
        if os.path.exists(socket):
            os.remove(socket)


def sgr(style, parameters):
    """The cell style after one SGR sequence: a sorted tuple of what is on, with the colours
    as ("fg", ...) and ("bg", ...), so the defaults compare equal however they were reached."""
    active = dict(style)
    codes = parameters.replace(":", ";").split(";") if parameters else ["0"]
    i = 0
    while i < len(codes):
        code = int(codes[i]) if codes[i].isdigit() else 0
        if code == 0:
            active.clear()
        elif code in (38, 48):
            # 38;5;n or 38;2;r;g;b
            length = 3 if i + 1 < len(codes) and codes[i + 1] == "5" else 5
            active["fg" if code == 38 else "bg"] = ";".join(codes[i + 1:i + length])
            i += length - 1
        elif code == 39:
            active.pop("fg", None)
        elif code == 49:
            active.pop("bg", None)
        elif 30 <= code <= 37 or 90 <= code <= 97:
            active["fg"] = str(code)
        elif 40 <= code <= 47 or 100 <= code <= 107:
            active["bg"] = str(code)
        elif code == 22:
            active.pop("1", None)
            active.pop("2", None)
        elif 23 <= code <= 29:
            active.pop(str(code - 20), None)  # 23..29 end what 3..9 began
        else:
            active[str(code)] = True
        i += 1
    return tuple(sorted(active.items()))


def changed_cells(a, b):
    return sum(1 for r in range(ROWS) for c in range(COLUMNS) if a[r][c] != b[r][c])
