#!/usr/bin/env python3
"""Measures the calendar in a pseudo-terminal of 80 x 25 and prints a table.

Everything runs in temporary directories with today fixed at 13 March 2024 (libfaketime),
TERM=xterm-256color and LANG=C.UTF-8. Figures are medians with the range over the runs. It
measures and prints; it never judges a figure.

  start-up     exec to the title screen completely written ("Press any KEY to continue."
               arrived and the output went quiet), timed from the exec itself (the child
               reads the clock just before it), beside the floor: cat writing the same title
               bytes, timed the same way, which is what this harness measures for a program
               that does nothing but write them
  bytes/key    bytes written to the terminal for one key, beside the number of cells that
               really changed (from tmux capture-pane -e snapshots before and after that key)
               and the write() calls it took (/proc/<pid>/io)
  idle         CPU time, wake-ups (voluntary context switches) and bytes over 10 s of
               waiting for a key
  typeahead    2,000 keys (date moves, line entries, Space, Delete, month changes) written
               at once, a different script each run so the terminal's reads cut them in
               different places; the month files must come out as a model of the key rules
               says they must
  full month   a month with all 682 slots in use: F2 F1 pairs per second
  memory       peak resident set (VmHWM, the last reading before the process ended)
  peer         the same start-up and one-day move for calcurse, in the same run
"""

import argparse
import fcntl
import glob
import os
import random
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import uuid

ROWS, COLUMNS = 25, 80
TODAY = (2024, 3, 13)
FAKE_NOW = "@2024-03-13 10:00:00"
# Output is taken to be complete after this long without a byte.
STARTUP_QUIET = 0.3
KEY_QUIET = 0.2

# What xterm sends with the keypad in normal mode, as the calendar leaves it.
KEY_BYTES = {
    "right": b"\x1b[C", "left": b"\x1b[D", "up": b"\x1b[A", "down": b"\x1b[B",
    "ins": b"\x1b[2~", "del": b"\x1b[3~", "enter": b"\r", "esc": b"\x1b", "space": b" ",
    "f1": b"\x1bOP", "f2": b"\x1bOQ", "f3": b"\x1bOR", "f4": b"\x1bOS", "f5": b"\x1b[15~",
    "f10": b"\x1b[21~",
}
TMUX_KEYS = {
    "right": "Right", "left": "Left", "up": "Up", "down": "Down", "ins": "IC", "del": "DC",
    "enter": "Enter", "esc": "Escape", "space": "Space",
    **{f"f{n}": f"F{n}" for n in range(1, 11)},
}


# ---------------------------------------------------------------------------------------------
# Running a program in a pseudo-terminal


def faketime_library():
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                    "/usr/local/lib/faketime/libfaketime.so.1"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return None


def program_env(home):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "FAKETIME": FAKE_NOW,
        "TZ": "UTC",
    }
    library = faketime_library()
    if library is None:
        sys.exit("libfaketime is not installed (apt-get install faketime)")
    # The library itself rather than the faketime wrapper, so the process we start is the
    # program and /proc/<pid> is its own.
    env["LD_PRELOAD"] = library
    return env


class PtyProgram:
    """One program on the slave side of a fresh pseudo-terminal of 80 x 25; a thread keeps
    reading the master side and time-stamps every chunk."""

    started = []  # every one, so none outlives the bench

    def __init__(self, argv, cwd, env):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.master = master
        self.cond = threading.Condition()
        self.data = bytearray()
        self.last_output = None
        self.closed = False
        self.rusage = None
        self.peak_kib = 0
        self.status = None
        self.ended_at = None

        # The child tells the time (the same monotonic clock) as the last thing before its
        # exec, so that start-up is timed from the exec and not from the fork of this Python.
        exec_read, exec_write = os.pipe()

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            os.write(exec_write, struct.pack("d", time.perf_counter()))

        self.started_at = time.perf_counter()
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                                     preexec_fn=become_session_leader, close_fds=True)
        os.close(slave)
        os.close(exec_write)
        stamp = os.read(exec_read, 8)
        os.close(exec_read)
        self.exec_at = struct.unpack("d", stamp)[0] if len(stamp) == 8 else self.started_at
        self.pid = self.proc.pid
        PtyProgram.started.append(self)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b""
            now = time.perf_counter()
            with self.cond:
                if not chunk:
                    self.closed = True
                    self.cond.notify_all()
                    return
                self.data += chunk
                self.last_output = now
                self.cond.notify_all()

    @property
    def written(self):
        with self.cond:
            return len(self.data)

    def send(self, data):
        view = memoryview(data)
        while view:
            count = os.write(self.master, view)
            view = view[count:]

    def wait_for(self, text, since=0, timeout=10.0):
        deadline = time.perf_counter() + timeout
        with self.cond:
            while text not in self.data[since:]:
                left = deadline - time.perf_counter()
                if left <= 0 or self.closed:
                    raise RuntimeError(f"{text!r} never arrived; last output: {bytes(self.data[-300:])!r}")
                self.cond.wait(left)

    def wait_quiet(self, quiet, since, timeout=10.0):
        """Waits for output past `since`, then for `quiet` seconds without any; gives the time
        of the last byte."""
        deadline = time.perf_counter() + timeout
        with self.cond:
            while True:
                now = time.perf_counter()
                if len(self.data) > since and now - self.last_output >= quiet:
                    return self.last_output
                if now > deadline or self.closed:
                    if len(self.data) > since:
                        return self.last_output
                    raise RuntimeError("no output came")
                wait = quiet - (now - self.last_output) if len(self.data) > since else deadline - now
                self.cond.wait(max(0.001, min(wait, deadline - now)))

    def key_to_calendar(self):
        """A key on the title screen, and the calendar view painted."""
        before = self.written
        self.send(b" ")
        self.wait_quiet(KEY_QUIET, before)

    def cpu_ticks(self):
        with open(f"/proc/{self.pid}/stat") as f:
            text = f.read()
        fields = text[text.rindex(")") + 2:].split()
        return int(fields[11]) + int(fields[12])

    def status_field(self, name, task=None):
        path = f"/proc/{self.pid}/status" if task is None else f"/proc/{self.pid}/task/{task}/status"
        with open(path) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        return None

    def write_calls(self):
        """write() calls so far, terminal and files alike (files are written only by a save)."""
        with open(f"/proc/{self.pid}/io") as f:
            for line in f:
                if line.startswith("syscw:"):
                    return int(line.split()[1])
        return 0

    def wakeups(self):
        """Voluntary context switches of all the program's threads: each is a sleep ended."""
        return sum(self.status_field("voluntary_ctxt_switches", task) or 0
                   for task in os.listdir(f"/proc/{self.pid}/task"))

    def sample_peak(self):
        # VmHWM, not ru_maxrss: after a fork from this Python the latter still counts the
        # interpreter's pages from before the exec.
        try:
            self.peak_kib = max(self.peak_kib, self.status_field("VmHWM") or 0)
        except OSError:
            pass

    def wait_exit(self, timeout=30.0):
        deadline = time.perf_counter() + timeout
        while True:
            self.sample_peak()
            pid, status, rusage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.ended_at = time.perf_counter()
                self.status, self.rusage = status, rusage
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                break
            if time.perf_counter() > deadline:
                raise RuntimeError("the program did not end")
            time.sleep(0.0005)
        self.reader.join(2.0)
        os.close(self.master)
        return self.ended_at

    def stop(self):
        """Ends a program we started, by its own id."""
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.wait_exit(5.0)
            except RuntimeError:
                os.kill(self.pid, signal.SIGKILL)
                self.wait_exit(5.0)


# ---------------------------------------------------------------------------------------------
# Data files


def record(slot, text):
    raw = text.encode("ascii").ljust(32)[:32]
    return struct.pack("<H", slot) + raw


def slot_number(day, half_hour):
    return (day - 1) * 22 + half_hour


def month_file_name(month, year):
    names = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    digits = f"{year - 1900:02d}" if 1900 <= year <= 1999 else f"{year}"
    return f"{names[month - 1]}{digits}apt.dat"


# Three appointments on the 15th, so the move from the 14th lands on a day that has some.
APPOINTMENTS_ON_15TH = [(1, "Dentist at the corner"), (3, "Lunch with Ann"), (12, "Call the printer")]


def write_key_fixture(directory):
    data = b"".join(record(slot_number(15, h), text) for h, text in APPOINTMENTS_ON_15TH)
    with open(os.path.join(directory, month_file_name(3, 2024)), "wb") as f:
        f.write(data)


def full_month_bytes():
    return b"".join(record(slot_number(day, h), f"Day {day:2d} slot {h:2d} {'x' * (day % 10)}")
                    for day in range(1, 32) for h in range(1, 23))


# ---------------------------------------------------------------------------------------------
# A model of the key rules, for the typeahead run: what the month files must hold at the end.


def days_in_month(month, year):
    return [31, 29 if year % 4 == 0 else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]


class DeskModel:
    def __init__(self, year, month, day):
        self.year, self.month, self.day = year, month, day
        self.today = (year, month, day)
        self.half_hour = 1
        self.redraw = 0  # the start-up draw has just happened
        self.book = {}
        self.files = {}

    def has_appointments(self, day):
        return any((day - 1) * 22 < slot <= day * 22 for slot in self.book)

    def save(self):
        self.files[month_file_name(self.month, self.year)] = b"".join(
            struct.pack("<H", slot) + self.book[slot] for slot in sorted(self.book))
        self.book = {}

    def load(self):
        data = self.files.get(month_file_name(self.month, self.year), b"")
        self.book = {}
        for at in range(0, len(data) - len(data) % 34, 34):
            self.book[struct.unpack_from("<H", data, at)[0]] = data[at + 2:at + 34]

    def date_header(self, previous):
        # The panel is drawn, and the bar put back on 8:00, unless both days are empty.
        if self.redraw or self.has_appointments(previous) or self.has_appointments(self.day):
            self.half_hour = 1
            self.redraw = 0

    def move(self, key):
        length = days_in_month(self.month, self.year)
        previous = self.day
        if key == "right":
            self.day = 1 if self.day == length else self.day + 1
        elif key == "left":
            self.day = length if self.day == 1 else self.day - 1
        elif key == "up":
            self.day = self.day - 7 if self.day > 7 else self.day + 7 * ((length - self.day) // 7)
        elif key == "down":
            self.day = self.day + 7 if self.day + 7 <= length else (self.day - 1) % 7 + 1
        self.date_header(previous)

    def change_month(self, key):
        self.save()
        if key == "f3":
            self.year, self.month, self.day = self.today
        else:
            self.month += 1 if key == "f2" else -1
            if self.month > 12:
                self.month, self.year = 1, self.year + 1
            if self.month < 1:
                self.month, self.year = 12, self.year - 1
            self.day = min(self.day, days_in_month(self.month, self.year))
        self.half_hour = 1
        self.load()
        self.redraw = 1
        self.date_header(0)

    def type_appointment(self, text):
        self.book[slot_number(self.day, self.half_hour)] = text.encode("ascii").ljust(32)
        self.redraw = 1

    def delete(self):
        self.book.pop(slot_number(self.day, self.half_hour), None)

    def space(self):
        self.half_hour = 1 if self.half_hour == 22 else self.half_hour + 1


def typeahead_script(count, seed=1988):
    """`count` keys ending with F10, and the month files they must leave behind."""
    rng = random.Random(seed)
    model = DeskModel(*TODAY)
    keys = []
    letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    while len(keys) < count - 1:
        left = count - 1 - len(keys)
        roll = rng.random()
        if roll < 0.55:
            key = rng.choice(["right", "left", "up", "down"])
            keys.append(key)
            model.move(key)
        elif roll < 0.70:
            keys.append("space")
            model.space()
        elif roll < 0.82 and left >= 4:
            text = "".join(rng.choice(letters) for _ in range(rng.randint(1, min(10, left - 2))))
            keys += ["ins", *text, "enter"]
            model.type_appointment(text)
        elif roll < 0.87:
            keys.append("del")
            model.delete()
        else:
            key = rng.choice(["f1", "f2", "f2", "f1", "f3"])
            keys.append(key)
            model.change_month(key)
    keys.append("f10")
    model.save()
    return keys, model.files


def key_bytes(keys):
    return b"".join(KEY_BYTES.get(key, key.encode("ascii") if len(key) == 1 else None) for key in keys)


# ---------------------------------------------------------------------------------------------
# Changed cells, from a real terminal emulator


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


def shell_quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


# ---------------------------------------------------------------------------------------------
# The measurements

KEY_SCENARIO = [
    ("Right, between two days without appointments", "right"),
    ("Space, the bar on to 8:30", "space"),
    ("Right, onto a day with appointments", "right"),
    ("F2, the next month", "f2"),
    ("F5, the note pad", "f5"),
    ("Esc, back from the note pad", "esc"),
]


class Bench:
    def __init__(self, binary, runs, idle_seconds, pairs, typeahead_keys=2000):
        self.typeahead_keys = typeahead_keys
        self.binary = os.path.abspath(binary)
        self.runs = runs
        self.idle_seconds = idle_seconds
        self.pairs = pairs
        self.calcurse = shutil.which("calcurse")
        self.root = tempfile.mkdtemp(prefix="varnolik-bench-")
        self.peaks = []
        self.peer_peaks = []

    def directory(self):
        return tempfile.mkdtemp(dir=self.root)

    def ours(self, directory):
        return PtyProgram([self.binary], directory, program_env(directory))

    def peer(self, directory):
        return PtyProgram([self.calcurse, "-D", directory], directory, program_env(directory))

    def finish(self, program):
        """F10 from the calendar view, and the peak memory once it has ended."""
        program.sample_peak()
        program.send(KEY_BYTES["f10"])
        program.wait_exit()
        self.peaks.append(program.peak_kib)

    # Start-up, ours, the floor and the peer's
    def startup(self):
        """Times from the exec to the last byte of the first screen. The floor is cat writing
        the calendar's own title bytes (captured in the first run) in the same terminal and
        environment: what this harness measures for a program that does nothing else."""
        ours, floor, peer = [], [], []
        title = os.path.join(self.root, "title.bytes")
        for _ in range(self.runs):
            program = self.ours(self.directory())
            program.wait_for(b"continue.")
            ours.append(program.wait_quiet(STARTUP_QUIET, 0) - program.exec_at)
            if not os.path.exists(title):
                with program.cond, open(title, "wb") as f:
                    f.write(program.data)
            program.key_to_calendar()
            self.finish(program)
            directory = self.directory()
            program = PtyProgram(["cat", title], directory, program_env(directory))
            floor.append(program.wait_quiet(STARTUP_QUIET, 0) - program.exec_at)
            program.wait_exit()
            if self.calcurse:
                program = self.peer(self.directory())
                peer.append(program.wait_quiet(STARTUP_QUIET, 0) - program.exec_at)
                program.sample_peak()
                self.peer_peaks.append(program.peak_kib)
                program.stop()
        return ours, floor, peer

    # Bytes for each key, and the cells it changed
    def key_bytes(self):
        counts = {label: [] for label, _ in KEY_SCENARIO}
        writes = {label: [] for label, _ in KEY_SCENARIO}
        for _ in range(self.runs):
            directory = self.directory()
            write_key_fixture(directory)
            program = self.ours(directory)
            program.wait_for(b"continue.")
            program.wait_quiet(STARTUP_QUIET, 0)
            program.key_to_calendar()
            for label, key in KEY_SCENARIO:
                before, calls = program.written, program.write_calls()
                program.send(KEY_BYTES[key])
                program.wait_quiet(KEY_QUIET, before)
                counts[label].append(program.written - before)
                writes[label].append(program.write_calls() - calls)
            self.finish(program)
        return counts, writes

    def changed_cells(self):
        directory = self.directory()
        write_key_fixture(directory)
        screen = TmuxScreen([self.binary], directory, program_env(directory))
        try:
            title = screen.settle()
            screen.send("space")
            shown = screen.settle(title)
            cells = {}
            for label, key in KEY_SCENARIO:
                screen.send(key)
                after = screen.settle(shown)
                cells[label] = changed_cells(shown, after)
                shown = after
            return cells
        finally:
            screen.close()

    def peer_day_move(self):
        if not self.calcurse:
            return [], None
        counts = []
        for _ in range(self.runs):
            program = self.peer(self.directory())
            program.wait_quiet(STARTUP_QUIET, 0)
            before = program.written
            program.send(b"t")  # calcurse's next-day key
            program.wait_quiet(KEY_QUIET, before)
            counts.append(program.written - before)
            program.stop()
        directory = self.directory()
        screen = TmuxScreen([self.calcurse, "-D", directory], directory, program_env(directory))
        try:
            shown = screen.settle()
            screen.send("t")
            cells = changed_cells(shown, screen.settle(shown))
        finally:
            screen.close()
        return counts, cells

    # Idle, ours and the peer's side by side
    def idle(self):
        ours, peer = [], []
        for _ in range(max(1, min(self.runs, 3))):
            programs = [("ours", self.ours(self.directory()))]
            if self.calcurse:
                programs.append(("peer", self.peer(self.directory())))
            for name, program in programs:
                if name == "ours":
                    program.wait_for(b"continue.")
                    program.wait_quiet(KEY_QUIET, 0)
                    program.key_to_calendar()
                else:
                    program.wait_quiet(STARTUP_QUIET, 0)
            marks = [(p.cpu_ticks(), p.wakeups(), p.written) for _, p in programs]
            time.sleep(self.idle_seconds)
            for (name, program), (ticks, switches, written) in zip(programs, marks):
                result = {
                    "cpu_ms": (program.cpu_ticks() - ticks) * 1000 / os.sysconf("SC_CLK_TCK"),
                    "wakeups": program.wakeups() - switches,
                    "bytes": program.written - written,
                }
                (ours if name == "ours" else peer).append(result)
                if name == "ours":
                    self.finish(program)
                else:
                    program.stop()
        return ours, peer

    # Typeahead
    def typeahead(self):
        results = []
        for run in range(self.runs):
            # A script of its own for each run, so the reads cut it in different places.
            keys, expected = typeahead_script(self.typeahead_keys, seed=1988 + run)
            data = key_bytes(keys)
            directory = self.directory()
            program = self.ours(directory)
            program.wait_for(b"continue.")
            program.wait_quiet(STARTUP_QUIET, 0)
            program.key_to_calendar()
            before = program.written
            sent_at = time.perf_counter()
            program.send(data)
            try:
                program.wait_exit(120.0)
            except RuntimeError:
                program.stop()  # F10 was lost: the files below show what was done
            self.peaks.append(program.peak_kib)
            found = {os.path.basename(p): open(p, "rb").read()
                     for p in glob.glob(os.path.join(directory, "*apt.dat"))}
            wrong = sorted(name for name in set(found) | set(expected) if found.get(name) != expected.get(name))
            results.append({"seconds": program.ended_at - sent_at, "bytes": program.written - before,
                            "files": len(expected), "wrong": wrong, "status": program.proc.returncode,
                            "length": len(data)})
        return len(keys), results

    # A full month
    def full_month(self):
        month = full_month_bytes()
        results = []
        for _ in range(self.runs):
            directory = self.directory()
            with open(os.path.join(directory, month_file_name(3, 2024)), "wb") as f:
                f.write(month)
            program = self.ours(directory)
            program.wait_for(b"continue.")
            program.wait_quiet(STARTUP_QUIET, 0)
            program.key_to_calendar()
            sent_at = time.perf_counter()
            program.send((KEY_BYTES["f2"] + KEY_BYTES["f1"]) * self.pairs + KEY_BYTES["f10"])
            program.wait_exit()
            self.peaks.append(program.peak_kib)
            with open(os.path.join(directory, month_file_name(3, 2024)), "rb") as f:
                intact = f.read() == month
            results.append({"pairs_per_s": self.pairs / (program.ended_at - sent_at), "intact": intact})
        return results


# ---------------------------------------------------------------------------------------------
# The table


def spread(values, unit="", scale=1.0, digits=1):
    if not values:
        return "n/a"
    values = [v * scale for v in values]
    median = statistics.median(values)
    if min(values) == max(values):
        return f"{median:.{digits}f}{unit}"
    return f"{median:.{digits}f}{unit} ({min(values):.{digits}f}..{max(values):.{digits}f})"


def ratio(ours, peer):
    if not ours or not peer:
        return ""
    return f"x{statistics.median(ours) / statistics.median(peer):.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the Release calendar")
    parser.add_argument("--runs", type=int, default=7, help="runs per figure (default 7)")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--pairs", type=int, default=100, help="F2 F1 pairs per full-month run")
    parser.add_argument("--typeahead-keys", type=int, default=2000)
    parser.add_argument("--quick", action="store_true", help="3 runs, 3 s idle, 30 pairs")
    parser.add_argument("--only", help="comma-separated: startup,keys,idle,typeahead,full")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.idle_seconds, args.pairs = 3, 3.0, 30
    only = set(args.only.split(",")) if args.only else {"startup", "keys", "idle", "typeahead", "full"}
    if shutil.which("tmux") is None:
        sys.exit("tmux is needed to count changed cells (apt-get install tmux)")

    bench = Bench(args.binary, args.runs, args.idle_seconds, args.pairs, args.typeahead_keys)
    out = []
    try:
        print(f"varnolik {args.binary}", flush=True)
        print(f"runs per figure: {args.runs}; peer: {bench.calcurse or 'calcurse not installed'}"
              f"; temporary files on {filesystem(bench.root)}\n", flush=True)
        w = 52
        if "startup" in only:
            ours, floor, peer = bench.startup()
            out.append(f"{'start-up, exec to the title screen':{w}} {spread(ours, ' ms', 1000, 2):24} "
                       f"calcurse {spread(peer, ' ms', 1000, 2):22} {ratio(ours, peer)}")
            beyond = (f"ours {1000 * (statistics.median(ours) - statistics.median(floor)):.2f} ms above it"
                      if ours and floor else "")
            out.append(f"  {'floor: cat of the same title bytes':{w - 2}} {spread(floor, ' ms', 1000, 2):24} "
                       f"{beyond}")
            flush(out)
        if "keys" in only:
            counts, writes = bench.key_bytes()
            cells = bench.changed_cells()
            out.append(f"{'bytes written for one key':{w}} {'bytes':24} {'cells changed':14} {'bytes/cell':11} "
                       f"write calls")
            for label, _ in KEY_SCENARIO:
                b = counts[label]
                c = cells.get(label)
                per = f"{statistics.median(b) / c:.1f}" if c else "-"
                out.append(f"  {label:{w - 2}} {spread(b, '', 1, 0):24} {c!s:14} {per:11} "
                           f"{spread(writes[label], '', 1, 0)}")
            peer_counts, peer_cells = bench.peer_day_move()
            if peer_counts:
                right = counts[KEY_SCENARIO[0][0]]
                out.append(f"  {'calcurse, next day (t)':{w - 2}} {spread(peer_counts, '', 1, 0):24} "
                           f"{peer_cells!s:14} ours {ratio(right, peer_counts)}")
            flush(out)
        if "idle" in only:
            ours, peer = bench.idle()
            for name, results in (("varnolik", ours), ("calcurse", peer)):
                if results:
                    out.append(f"{f'idle {args.idle_seconds:g} s, {name}':{w}} "
                               f"cpu {spread([r['cpu_ms'] for r in results], ' ms', 1, 0)}, "
                               f"wake-ups {spread([r['wakeups'] for r in results], '', 1, 0)}, "
                               f"bytes {spread([r['bytes'] for r in results], '', 1, 0)}")
            flush(out)
        if "typeahead" in only:
            keys, results = bench.typeahead()
            good = sum(1 for r in results if not r["wrong"] and r["status"] == 0)
            length = spread([r["length"] for r in results], " B", 1, 0)
            out.append(f"{f'typeahead: {keys} keys ({length}) at once':{w}} "
                       f"{spread([r['seconds'] for r in results], ' ms', 1000, 0):24} "
                       f"output {spread([r['bytes'] for r in results], ' B', 1, 0)}")
            out.append(f"  {'month files as the key rules say':{w - 2}} {good} of {len(results)} runs "
                       f"({spread([r['files'] for r in results], '', 1, 0)} files each)")
            for r in results:
                if r["wrong"]:
                    out.append(f"    differ: {', '.join(r['wrong'])} (exit {r['status']})")
            flush(out)
        if "full" in only:
            results = bench.full_month()
            out.append(f"{f'full month (682 slots): F2 F1 pairs, {args.pairs} at once':{w}} "
                       f"{spread([r['pairs_per_s'] for r in results], ' pairs/s', 1, 0):24} "
                       f"file intact {sum(r['intact'] for r in results)} of {len(results)}")
            flush(out)
        out.append(f"{'peak resident memory (all runs above)':{w}} {spread(bench.peaks, ' MiB', 1 / 1024, 2):24} "
                   f"calcurse, started {spread(bench.peer_peaks, ' MiB', 1 / 1024, 2)}")
        flush(out)
    finally:
        for program in PtyProgram.started:
            if program.status is None:
                program.stop()
        shutil.rmtree(bench.root, ignore_errors=True)


def flush(lines):
    while lines:
        print(lines.pop(0), flush=True)


def filesystem(path):
    result = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True)
    lines = result.stdout.split()
    return lines[-1] if len(lines) > 1 else "an unknown file system"


if __name__ == "__main__":
    main()
