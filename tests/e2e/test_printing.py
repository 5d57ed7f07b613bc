"""Printing in a real terminal: two appointments typed, F4, two dates chosen, Esc, and the LPT1
spool in the data directory holding the printout's bytes; a printer that stalls, with the view
on the screen the while and the keys typed meanwhile kept apart; and each way a printer fails
said on row 22 of the calendar view or row 20 of the note pad."""

import fcntl
import os
import signal
import stat
import tempfile
import threading
import time
import unittest

from tmux_term import Term, require_tools, shell_quote

F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
NOBODY = "setpriv --reuid=65534 --regid=65534 --clear-groups"

LABELS = [" 8:00", " 8:30", " 9:00", " 9:30", "10:00", "10:30", "11:00", "11:30", "12:00", "12:30",
          " 1:00", " 1:30", " 2:00", " 2:30", " 3:00", " 3:30", " 4:00", " 4:30", " 5:00", " 5:30",
          " 6:00", " 6:30"]


def paper(texts, half_hour):
    return texts.get(half_hour, "").ljust(31).encode("ascii")


def one_date_block(header, texts):
    out = b"\r\n" + header.encode("ascii") + b"\r\n\r\n"
    for h, label in enumerate(LABELS, start=1):
        out += label.encode() + b" " + paper(texts, h) + b"\r\n"
    return out + b"\r\n\r\n\r\n"


def two_date_block(header, left, right):
    out = b"\r\n" + header.encode("ascii") + b"\r\n\r\n"
    for h, label in enumerate(LABELS, start=1):
        out += label.encode() + b" " + paper(left, h) + b"    " + label.encode() + b" " + paper(right, h) + b"\r\n"
    return out + b"\r\n\r\n\r\n"


class PrintingTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        # 1 March 1988 is a Tuesday.
        self.term = Term(today="1988-03-01")
        self.addCleanup(self.term.cleanup)

    def spool(self):
        path = os.path.join(self.term.data_dir, "LPT1")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def test_two_chosen_dates_reach_the_spool_side_by_side(self):
        term = self.term
        term.start()
        term.send("enter")
        term.wait_for("Tuesday March 1,1988")

        term.send("ins")
        term.send("Staff meeting")
        term.send("enter")
        term.send("right")
        term.wait_for("Wednesday March 2,1988")
        term.send("space", "space", "ins")
        term.send("Dentist")
        term.send("enter")
        term.wait_for(" 9:00 Dentist")

        term.send("f4")
        term.wait_for("<ESC> Quit")
        self.assertEqual(term.row(11)[:14], "March      1 _")
        term.send("enter", "enter")
        term.wait_until(lambda: term.row(12)[:14] == "March      2 \u25a0", what="the mark on the 2nd")
        self.assertEqual(self.spool(), b"", "nothing is printed before Esc")
        term.send("esc")

        expected = two_date_block("      Tuesday March 1,1988" + " " * 21 + "Wednesday March 2,1988",
                                  {1: "Staff meeting"}, {3: "Dentist"})
        term.wait_until(lambda: len(self.spool()) >= len(expected), what="the printout in LPT1")
        self.assertEqual(self.spool(), expected)
        # The calendar view is back, with the key help below the panel.
        term.wait_for("<F4> Print")
        self.assertNotIn("<ESC> Quit", "\n".join(term.screen()))

        term.send("f10")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(self.spool(), expected, "nothing more is printed at the end")


class StalledPrinter:
    """LPT1 a named pipe whose reader does not read until told: the pipe cut to one page and
    filled, so the calendar's first write finds no room. drain() then reads everything the
    calendar sends (after the filler) until it closes its end."""

    def __init__(self, data_dir, fill=True):
        self.path = os.path.join(data_dir, "LPT1")
        os.mkfifo(self.path, 0o666)
        self.reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(self.reader, F_SETPIPE_SZ, 4096)
        self.filler = b""
        if fill:
            writer = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            try:
                while True:
                    self.filler += b"f" * os.write(writer, b"f" * 512)
            except BlockingIOError:
                pass
            os.close(writer)
        self.received = b""
        self.thread = None

    def unread(self):
        return len(self.filler) > 0

    def drain(self):
        def read_all():
            os.set_blocking(self.reader, True)
            while True:
                chunk = os.read(self.reader, 65536)
                if not chunk:
                    break
                self.received += chunk
        self.thread = threading.Thread(target=read_all, daemon=True)
        self.thread.start()

    def printout(self, timeout=10.0):
        """What the calendar wrote, once it has closed the printer."""
        self.thread.join(timeout)
        assert not self.thread.is_alive(), "the calendar never closed the printer"
        return self.received[len(self.filler):]

    def close(self):
        try:
            os.close(self.reader)
        except OSError:
            pass


class StalledPrinterTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        self.term = Term(today="1988-03-01")
        self.addCleanup(self.term.cleanup)
        self.printer = StalledPrinter(self.term.data_dir)
        self.addCleanup(self.printer.close)
        self.term.start()
        self.term.send("enter")
        self.term.wait_for("Tuesday March 1,1988")

    def print_the_first(self):
        term = self.term
        term.send("f4")
        term.wait_for("<ESC> Quit")
        term.send("enter")
        term.wait_until(lambda: term.row(11)[:14] == "March      1 \u25a0", what="the mark on the 1st")
        term.send("esc")

    def test_the_view_is_on_the_screen_while_the_printer_has_not_taken_a_byte(self):
        term = self.term
        self.print_the_first()
        term.wait_for("<F4> Print")
        self.assertNotIn("<ESC> Quit", "\n".join(term.screen()))
        self.assertEqual(term.row(1)[40:], "Tuesday March 1,1988")
        self.assertEqual(term.row(22).strip(), "", "no message while the printer is waited for")

        self.printer.drain()
        expected = one_date_block("      Tuesday March 1,1988", {})
        self.assertEqual(self.printer.printout(), expected)
        term.send("f10")
        self.assertEqual(term.exit_status(), 0)

    def test_esc_and_a_letter_typed_during_the_printout_stay_two_keys(self):
        term = self.term
        self.print_the_first()
        time.sleep(0.3)
        # At 8:00: "b", then Esc (refused with the bell in a line entry), a pause far longer
        # than an Alt prefix's, and "a". Merged, Esc and "a" would be one Alt+a, also refused.
        term.send("ins", "b", "esc")
        time.sleep(0.4)
        term.send("a", "enter")
        time.sleep(0.3)

        self.printer.drain()
        self.assertEqual(self.printer.printout(), one_date_block("      Tuesday March 1,1988", {}))
        term.wait_until(lambda: term.row(11)[:9] == "  8:00 ba", what="8:00 holding \"ba\"")
        term.send("f10")
        self.assertEqual(term.exit_status(), 0)
        self.assertIn(b"ba" + b" " * 30, term.file_bytes("Mar88apt.dat"))

    def test_a_stop_signal_during_a_stalled_printout_saves_and_ends_at_once(self):
        term = self.term
        term.send("ins", "Dentist", "enter")
        term.wait_for(" 8:00 Dentist")
        self.print_the_first()
        term.wait_for("<F4> Print")
        started = time.time()
        os.kill(term.pid(), signal.SIGTERM)
        self.assertEqual(term.exit_status(timeout=10), 128 + signal.SIGTERM)
        self.assertLess(time.time() - started, 5, "it did not wait for the printer to be given up")
        self.assertIn(b"Dentist", term.file_bytes("Mar88apt.dat"))


class PrinterFailureTest(unittest.TestCase):
    """Each printer that cannot print, as uid 65534 in its own directory: the reason on row 22
    after F4 (row 20 after F5 on the note pad), until the next key, and the program going on."""

    def setUp(self):
        require_tools(self)

    def start(self, make_printer, wrapper=None, as_nobody=True):
        data_dir = tempfile.mkdtemp(prefix="varnolik-e2e-")
        os.chmod(data_dir, 0o777)
        state = os.path.join(data_dir, "state")
        os.mkdir(state)
        os.chmod(state, 0o777)
        make_printer(data_dir)

        def run_as_nobody(program):
            return f"{NOBODY} sh -c {shell_quote(program)}"

        wrap = wrapper
        if as_nobody:
            wrap = (lambda p: run_as_nobody(wrapper(p) if wrapper else p))
        term = Term(data_dir=data_dir, today="1988-03-01", extra_env={"XDG_STATE_HOME": state}, wrapper=wrap)
        term.owns_dir = True
        self.addCleanup(term.cleanup)
        term.start()
        term.send("enter")
        term.wait_for("Tuesday March 1,1988")
        return term

    def print_dates(self, term, count):
        term.send("f4")
        term.wait_for("<ESC> Quit")
        for _ in range(count):
            term.send("enter", "space")
        term.send("esc")

    def test_each_printer_failure_is_said_on_row_22(self):
        def fifo(d):
            os.mkfifo(os.path.join(d, "LPT1"))
            os.chmod(os.path.join(d, "LPT1"), 0o666)

        def directory(d):
            os.mkdir(os.path.join(d, "LPT1"))

        def full_device(d):
            os.symlink("/dev/full", os.path.join(d, "LPT1"))

        def read_only(d):
            path = os.path.join(d, "LPT1")
            with open(path, "wb") as f:
                f.write(b"earlier\f")
            os.chmod(path, 0o444)

        def dangling(d):
            os.symlink(os.path.join(d, "unplugged", "lp0"), os.path.join(d, "LPT1"))

        cases = [
            ("a FIFO with no reader", fifo, "Not printed: LPT1: No such device or address"),
            ("a directory", directory, "Not printed: LPT1: Is a directory"),
            ("a link to /dev/full", full_device, "Not printed: LPT1: No space left on device"),
            ("a read-only file", read_only, "Not printed: LPT1: Permission denied"),
            ("a dangling link", dangling, "Not printed: LPT1: No such file or directory"),
        ]
        for name, make, message in cases:
            with self.subTest(name):
                term = self.start(make)
                self.print_dates(term, 1)
                term.wait_until(lambda: term.row(22).strip() == message,
                                what=f"row 22 saying {message!r}")
                self.assertEqual(term.row(22)[:1], " ")
                term.send("space")
                term.wait_until(lambda: term.row(22).strip() == "", what="row 22 cleared by the next key")
                term.send("f10")
                self.assertEqual(term.exit_status(), 0)
                if make is read_only:
                    self.assertEqual(term.file_bytes("LPT1"), b"earlier\f")

    def test_note_pad_printer_failures_are_said_on_row_20(self):
        def fifo(d):
            os.mkfifo(os.path.join(d, "LPT1"))
            os.chmod(os.path.join(d, "LPT1"), 0o666)

        def limited(program):
            # Four 1,024-byte blocks: the 4,789-byte printout cannot be written whole.
            return "ulimit -f 4; " + program

        cases = [
            ("a FIFO with no reader", fifo, None, "Not printed: LPT1: No such device or address"),
            ("a file size limit", lambda d: None, limited, "Not printed: LPT1: File too large"),
        ]
        for name, make, wrapper, message in cases:
            with self.subTest(name):
                term = self.start(make, wrapper)
                term.send("f5")
                term.wait_for("NOTE PAD")
                term.send("ins", "Call home", "enter")
                term.send("f5")
                term.wait_until(lambda: term.row(20).strip() == message, what=f"row 20 saying {message!r}")
                self.assertIn("Call home", term.row(3))
                term.send("space")
                term.wait_until(lambda: term.row(20).strip() == "", what="row 20 cleared by the next key")
                term.send("esc")
                term.wait_for("Tuesday March 1,1988")
                term.send("f10")
                self.assertEqual(term.exit_status(), 0)
                self.assertIn(b"Call home", term.file_bytes("notepad.dat"))
                if wrapper is limited:
                    self.assertEqual(term.file_bytes("LPT1"), b"", "the spool is left as it was")

    def test_a_printer_that_takes_nothing_more_is_given_up_after_30_seconds(self):
        term = Term(today="1988-03-01")
        self.addCleanup(term.cleanup)
        printer = StalledPrinter(term.data_dir, fill=False)
        self.addCleanup(printer.close)
        term.start()
        term.send("enter")
        term.wait_for("Tuesday March 1,1988")
        self.print_dates(term, 5)
        started = time.time()
        term.wait_until(lambda: term.row(22).strip().startswith("Printout cut short"), timeout=45,
                        what="row 22 saying the printout was cut short")
        waited = time.time() - started
        shown = term.row(22).strip()

        printer.drain()
        taken = printer.printout()
        blocks = [two_date_block("      Tuesday March 1,1988" + " " * 21 + "Wednesday March 2,1988", {}, {}),
                  b"\r\n" + two_date_block("      Thursday March 3,1988" + " " * 20 + "Friday March 4,1988",
                                            {}, {}) + b"\f"]
        dates = 0
        if len(taken) >= len(blocks[0]):
            dates = 2
        if len(taken) >= len(blocks[0]) + len(blocks[1]):
            dates = 4
        self.assertGreater(len(taken), 0)
        self.assertEqual(shown, f"Printout cut short after {dates} of 5 dates: LPT1: not ready for 30 seconds")
        self.assertGreaterEqual(waited, 25)
        term.send("f10")
        self.assertEqual(term.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
