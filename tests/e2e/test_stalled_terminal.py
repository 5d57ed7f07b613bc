"""A terminal that stops reading (a stalled ssh link): the calendar's next frame blocks in the
write to it. SIGTERM must still save the work and end the program, giving that terminal only a
short while to take the bytes that give it back."""

import fcntl
import os
import pty
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from tmux_term import BINARY, CalendarCase
from varnolik_files import faketime_env, month_record, slot_number

APPOINTMENT = "Dentist at nine"
F5, ESC, INSERT = b"\x1b[15~", b"\x1b", b"\x1b[2~"


def blocked_in_write(pid):
    """Whether the process sits in write(2) (system call 1 on x86-64, 64 on arm64)."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            number = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return number in ("1", "64")


class StalledTerminalTest(CalendarCase):
    def test_sigterm_saves_and_ends_while_a_frame_is_blocked(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        data_dir = self.enterContext(tempfile.TemporaryDirectory(prefix="varnolik-e2e-"))
        env = {**os.environ, "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               **faketime_env("1988-09-28")}
        # The modes it must give back, read before the calendar can change them.
        modes = termios.tcgetattr(slave)
        calendar = subprocess.Popen([BINARY], cwd=data_dir, env=env, stdin=slave, stdout=slave,
                                    stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(os.close, slave)
        self.addCleanup(lambda: calendar.poll() is None and calendar.kill())

        shown = bytearray()
        reading = threading.Event()
        reading.set()

        def read_terminal():
            while True:
                reading.wait()
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                shown.extend(chunk)

        threading.Thread(target=read_terminal, daemon=True).start()

        def wait_for(text, timeout=10):
            deadline = time.time() + timeout
            while text not in shown:
                self.assertLess(time.time(), deadline, f"{text!r} never came")
                time.sleep(0.02)

        wait_for(b"Press any KEY")
        os.write(master, b"x")
        wait_for(b"F10")
        os.write(master, INSERT + APPOINTMENT.encode() + b"\r")
        wait_for(APPOINTMENT.encode())

        # The terminal stops reading; the note pad and the calendar view, each painted whole,
        # fill what it holds until the next frame can no longer be written.
        reading.clear()
        time.sleep(0.1)
        deadline = time.time() + 20
        while not blocked_in_write(calendar.pid):
            self.assertLess(time.time(), deadline, "the calendar's writes never blocked")
            os.write(master, F5)
            time.sleep(0.03)
            os.write(master, ESC)
            time.sleep(0.1)  # longer than an Esc is held for the rest of a sequence
        time.sleep(0.3)
        self.assertTrue(blocked_in_write(calendar.pid), "the calendar is not held by its terminal")

        os.kill(calendar.pid, signal.SIGTERM)
        started = time.time()
        try:
            status = calendar.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM did not end a calendar whose terminal stopped reading")
        print(f"ended {time.time() - started:.2f} s after SIGTERM")
        self.assertEqual(status, 128 + signal.SIGTERM)
        with open(os.path.join(data_dir, "Sep88apt.dat"), "rb") as f:
            self.assertEqual(f.read(), month_record(slot_number(28, 1), APPOINTMENT))
        self.assertEqual(calendar.stderr.read(), b"")
        self.assertEqual(termios.tcgetattr(slave), modes, "the terminal's modes were not given back")


if __name__ == "__main__":
    unittest.main()
