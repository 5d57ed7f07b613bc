"""The real varnolik-cli on a data directory of its own: month files and the note pad written
as the calendar writes them (code page 437, atomically), runs at a moment set by libfaketime
(preloaded as the real-terminal tests do), and a watching reminder as a process to talk to."""

import os
import queue
import threading
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from tmux_term import faketime_library, remove_stale_faketime_files  # noqa: E402

CLI = os.environ.get("VARNOLIK_CLI", "")


def slot_record(day, half_hour, text):
    return struct.pack("<H", (day - 1) * 22 + half_hour) + text.encode("cp437").ljust(32, b" ")


def write_atomically(path, data):
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, path)


def write_month(data_dir, name, appointments):
    """appointments: (day, half-hour, text) with half-hour 1 = 8:00 .. 22 = 6:30."""
    write_atomically(os.path.join(data_dir, name), b"".join(slot_record(*a) for a in appointments))


def write_note_pad(data_dir, lines):
    """lines: (page, row, text)."""
    data = b"".join(struct.pack("<H", (page - 1) * 15 + row) + text.encode("cp437").ljust(70, b" ")
                    for page, row, text in lines)
    write_atomically(os.path.join(data_dir, "notepad.dat"), data)


def clock_env(now, tz="UTC"):
    """The environment for a run at `now` ("YYYY-MM-DD HH:MM:SS"), the clock going on from there."""
    remove_stale_faketime_files()
    env = dict(os.environ)
    env.update({"LD_PRELOAD": faketime_library(), "FAKETIME": "@" + now, "TZ": tz, "LC_ALL": "C.UTF-8"})
    return env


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
