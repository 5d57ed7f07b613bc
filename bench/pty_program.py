"""One program on the slave side of a fresh pseudo-terminal of 80 x 25, its output read and
time-stamped by a thread, its CPU time, wake-ups, write calls and peak memory read from /proc;
and the environment every program the calendar bench runs is given (today fixed by libfaketime)."""

import fcntl
import os
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

from bench_support import varnolik_files

ROWS, COLUMNS = 25, 80
TODAY = (2024, 3, 13)
FAKE_NOW = "2024-03-13 10:00:00"
# Output is taken to be complete after this long without a byte.
STARTUP_QUIET = 0.3
KEY_QUIET = 0.2


def program_env(home):
    if varnolik_files.find_faketime_library() is None:
        sys.exit("libfaketime is not installed (apt-get install faketime)")
    # The library itself rather than the faketime wrapper, so the process we start is the
    # program and /proc/<pid> is its own.
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "TZ": "UTC",
        **varnolik_files.faketime_env(FAKE_NOW),
    }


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
