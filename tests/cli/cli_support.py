"""Helpers for running varnolik-cli as a user does: month files and note pads written byte
for byte into a temporary data directory (some as the calendar writes them, atomically), the
command run with its own environment and, for remind, at a moment set by libfaketime; a watching
reminder as a process to talk to; and iCalendar text read back line by line."""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from varnolik_files import (cp437, faketime_env, month_bytes, month_file_name, month_record,  # noqa: E402,F401
                            note_pad_bytes, slot_start, write_atomically, write_file)

CLI = os.environ.get("VARNOLIK_CLI", "")


# Where the program finds its iCalendar module, from its own directory: in the build tree as
# installed.
MODULE_FROM_PROGRAM = os.path.join("..", "lib", "varnolik", "modules", "varnolik-ical.so")


def cli_for_others(test):
    """A copy of the program and its iCalendar module, laid out as the build tree lays them out,
    in a directory every user may enter: for a run as another user, which may not reach a build
    tree under a home directory only its owner enters."""
    root = tempfile.mkdtemp(prefix="varnolik-cli-copy-")
    test.addCleanup(shutil.rmtree, root, True)
    program = os.path.join(root, "bin", "varnolik-cli")
    module = os.path.normpath(os.path.join(os.path.dirname(program), MODULE_FROM_PROGRAM))
    os.makedirs(os.path.dirname(program))
    os.makedirs(os.path.dirname(module))
    shutil.copy2(CLI, program)
    shutil.copy2(os.path.normpath(os.path.join(os.path.dirname(CLI), MODULE_FROM_PROGRAM)), module)
    for parent, dirs, _ in os.walk(root):
        os.chmod(parent, 0o755)
    return program


class DataDir:
    def __init__(self, test):
        self.path = tempfile.mkdtemp(prefix="varnolik-cli-test-")
        test.addCleanup(shutil.rmtree, self.path, True)

    def write_month(self, year, month, slots, name=None):
        self.write(name or month_file_name(year, month), month_bytes(slots))

    def write(self, name, data):
        write_file(os.path.join(self.path, name), data)

    def join(self, *names):
        return os.path.join(self.path, *names)


def run_cli(args, data_dir=None, tz="Europe/Berlin", env_extra=None, stdin=None, preload=None):
    if not CLI:
        raise unittest.SkipTest("VARNOLIK_CLI is not set (run through ctest)")
    env = {k: v for k, v in os.environ.items() if k not in ("TZ", "LD_PRELOAD", "FAKETIME")}
    if tz is not None:
        env["TZ"] = tz
    env.update(env_extra or {})
    command = [CLI] + (["-C", data_dir] if data_dir else []) + list(args)
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL if stdin is None else stdin,
                          capture_output=True, timeout=300)


def unfolded(text):
    """iCalendar content lines with folding undone."""
    lines = []
    for line in text.split("\r\n"):
        if line.startswith((" ", "\t")) and lines:
            lines[-1] += line[1:]
        else:
            lines.append(line)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def events(text):
    """Each VEVENT as a dict of its property lines (name with parameters -> value)."""
    found = []
    current = None
    for line in unfolded(text):
        if line == "BEGIN:VEVENT":
            current = {}
        elif line == "END:VEVENT":
            found.append(current)
            current = None
        elif current is not None:
            name, _, value = line.partition(":")
            current[name] = value
    return found


# Appointments for the peers: both sides of summer time, two centuries, every kind of character
# iCalendar escapes, box glyphs and accented letters, and a full 32-byte text.
SAMPLE_MONTHS = {
    (1988, 1): {(15, 1): "Dentist", (15, 5): "Call Bob, re: lunch; ok", (31, 22): "Train home"},
    (1988, 7): {(4, 9): b"Caf\x82 \x84 la \x94 \\ back", (4, 10): b"\xc9\xcd\xbb box \xb0\xb1\xb2 \xe0\xe1\xe2"},
    (2026, 3): {(29, 1): "First summer day", (28, 22): "Last winter evening"},
    (2026, 10): {(25, 2): "X" * 32},
}


def write_sample(data_dir):
    for (year, month), slots in SAMPLE_MONTHS.items():
        data_dir.write_month(year, month, slots)


def sample_expected():
    """[(YYYY-MM-DD HH:MM, text)] in date order, as every reader should show them."""
    rows = []
    for (year, month), slots in SAMPLE_MONTHS.items():
        for (day, half_hour), text in slots.items():
            hour, minute = slot_start(half_hour)
            rows.append((f"{year:04d}-{month:02d}-{day:02d} {hour:02d}:{minute:02d}",
                         cp437(text).decode("cp437").rstrip(" ")))
    return sorted(rows)


# ---------------------------------------------------------------------------------------------
# remind and search: a data directory per test, runs at a moment set by libfaketime


def write_month(data_dir, name, appointments):
    """appointments: (day, half-hour, text) with half-hour 1 = 8:00 .. 22 = 6:30, written in the
    order given, under the name given, as the calendar writes (atomically)."""
    write_atomically(os.path.join(data_dir, name),
                     month_bytes([((day, half_hour), text) for day, half_hour, text in appointments]))


def write_note_pad(data_dir, lines):
    """lines: (page, row, text), written in the order given."""
    write_atomically(os.path.join(data_dir, "notepad.dat"),
                     note_pad_bytes([((page, row), text) for page, row, text in lines]))


def clock_env(now, tz="UTC"):
    """The environment for a run at `now` ("YYYY-MM-DD HH:MM:SS"), the clock going on from there."""
    return {**os.environ, **faketime_env(now), "TZ": tz, "LC_ALL": "C.UTF-8"}


class CliCase(unittest.TestCase):
    def setUp(self):
        if not CLI or not os.path.exists(CLI):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")
        if shutil.which("faketime") is None:
            self.fail("faketime is not installed; the README's set-up installs it")
        self.dir = tempfile.mkdtemp(prefix="varnolik-cli-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_cli(self, *args, now="1988-01-15 09:50:00", tz="UTC", prefix=()):
        """A run at `now`; with now None, at the real time (libfaketime's shared memory, made by the
        first process it is loaded into, cannot be opened once setpriv has changed the user)."""
        env = clock_env(now, tz) if now else {**os.environ, "TZ": tz, "LC_ALL": "C.UTF-8"}
        return subprocess.run([*prefix, CLI, "-C", self.dir, *args], env=env,
                              capture_output=True, text=True, timeout=120)

    def start_watch(self, *args, now, tz="UTC"):
        """A watching reminder, once it waits in its poll."""
        process = subprocess.Popen([CLI, "-C", self.dir, "remind", "--watch", *args], env=clock_env(now, tz),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end_process, process)
        process.lines = queue.Queue()

        def read_lines():
            for line in process.stdout:
                process.lines.put(line.rstrip("\n"))

        threading.Thread(target=read_lines, daemon=True).start()
        self.wait_until_waiting(process)
        return process

    @staticmethod
    def next_line(process, timeout):
        """The watching reminder's next line of output, or None when none came in `timeout`."""
        try:
            return process.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def wait_until_waiting(self, process, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                with open(f"/proc/{process.pid}/syscall") as f:
                    number = f.read().split()[0]
                if number == "7":  # poll
                    return
            except (OSError, IndexError):
                pass
            if process.poll() is not None:
                self.fail(f"the watching reminder ended with {process.returncode}")
            time.sleep(0.02)
        self.fail("the watching reminder never came to wait")

    @staticmethod
    def end_process(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stdout.close()
        process.stderr.close()

    def file_text(self, name):
        with open(os.path.join(self.dir, name), encoding="ascii") as f:
            return f.read()


def write_khal_config(config, vdir, zone):
    """A khal configuration at `config` for one calendar, the vdir, in `zone`, with ISO dates and
    24-hour times, so that its listings can be compared as text."""
    with open(config, "w") as f:
        f.write(f"""[calendars]
[[home]]
path = {vdir}
[locale]
local_timezone = {zone}
default_timezone = {zone}
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
[sqlite]
path = {config}.db
""")
    return config
