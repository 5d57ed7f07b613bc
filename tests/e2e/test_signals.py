"""Told to stop from outside, or its terminal closed: the calendar saves what F10 saves (the
shown month and the note pad), gives the terminal back with every mode as it was and ends with
128 + the signal; so do the other signals that end a program by default and only ever come
from outside (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGPIPE). A line
being typed when the signal comes is kept as if Enter had ended it. Ctrl+C typed at the
keyboard is only a key: the calendar answers it with the bell and goes on."""

import os
import signal
import subprocess
import time
import unittest

from tmux_term import TODAY_HEADER, CalendarCase, Term
import varnolik_files
from varnolik_files import remove_stale_faketime_files, slot_number

APPOINTMENT = "Dentist at nine"
NOTE = "Ribbon for the printer"
EIGHT_O_CLOCK = slot_number(28, 1)


def month_record(text):
    return varnolik_files.month_record(EIGHT_O_CLOCK, text)


def note_record(text):
    return varnolik_files.note_pad_bytes({1: text})


def note_row(text):
    return f"║ 1. {text:<70} ║"


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def wait_for_process_end(pid, timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not os.path.exists(f"/proc/{pid}"):
            return
        time.sleep(0.05)
    raise AssertionError(f"process {pid} did not end")


def remove_faketime_leftovers(wrapper):
    """A hang-up kills faketime too, before it can remove its semaphore and shared memory; left
    there, they would stop a later faketime that is given the same pid from starting."""
    try:
        wait_for_process_end(wrapper)
    except AssertionError:
        return
    remove_stale_faketime_files()


class ReportingTerm(Term):
    """The calendar with its standard error kept in a file of the data directory."""

    def launch_command(self):
        self.errors_file = os.path.join(self.data_dir, ".errors")
        quoted = "'" + self.binary.replace("'", "'\\''") + "'"
        return super().launch_command().replace(f"{quoted};", f"{quoted} 2>'{self.errors_file}';", 1)


class SignalTest(CalendarCase):
    def type_appointment(self, t, text, enter=True):
        t.send("ins", text)
        t.wait_until(lambda: text in t.row(11), what="the appointment on the 8:00 row")
        if enter:
            t.send("enter")

    def open_note_pad_and_type(self, t, text, enter=True):
        t.send("f5")
        t.wait_for("NOTE PAD")
        t.send("ins", text)
        t.wait_until(lambda: text in t.row(3), what="the note on line 1")
        if enter:
            t.send("enter")
            t.wait_for(note_row(text))

    def assert_shell_is_back(self, t):
        rows = t.screen()
        self.assertFalse(any("║" in row or TODAY_HEADER in row or "NOTE PAD" in row for row in rows),
                         "the calendar is still on the screen:\n" + "\n".join(rows))
        # The shell's line discipline is back: what is typed is echoed and run.
        t.send("echo shell-is-$((40+2))", "enter")
        t.wait_for("shell-is-42")

    def test_each_signal_saves_the_month_and_the_note_pad(self):
        for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                t = self.start_calendar()
                self.type_appointment(t, APPOINTMENT)
                self.open_note_pad_and_type(t, NOTE)
                t.send("esc")
                t.wait_for(TODAY_HEADER)
                os.kill(t.pid(), sig)
                self.assertEqual(t.exit_status(), 128 + sig)
                self.assertEqual(t.file_bytes("Sep88apt.dat"), month_record(APPOINTMENT))
                self.assertEqual(t.file_bytes("notepad.dat"), note_record(NOTE))
                self.assertEqual(sorted(os.listdir(t.data_dir)),
                                 [".exit-status", ".varnolik.lock", "Sep88apt.dat", "notepad.dat"],
                                 "no temporary file is left behind")
                self.assert_shell_is_back(t)

    def run_until_killed_from_a_shell(self, name, before_kill=lambda t: None):
        """A calendar with an appointment and a note typed, sent the signal by `kill` from a
        shell (before_kill(t) is called just before); gives its Term and the terminal's modes
        (stty -a) from before it started and from after it ended."""
        t = Term()
        self.addCleanup(t.cleanup)
        # The shell first, so its terminal's modes can be taken before the calendar runs.
        t.tmux("new-session", "-d", "-x", "80", "-y", "25", "-e", f"TERM={t.term}", "sh")
        t.started = True
        tty = t.tmux("display-message", "-p", "#{pane_tty}").stdout.strip()
        t.wait_until(lambda: any(row.strip() for row in t.screen()), what="the shell's prompt")
        modes = lambda: subprocess.run(["stty", "-a", "-F", tty], check=True, capture_output=True,
                                       text=True).stdout
        before = modes()
        t.tmux("send-keys", "-l", t.launch_command())
        t.tmux("send-keys", "Enter")
        t.wait_for("Press any KEY")
        t.send("x")
        t.wait_for(TODAY_HEADER)
        self.type_appointment(t, APPOINTMENT)
        self.open_note_pad_and_type(t, NOTE)
        self.assertNotEqual(modes(), before, "the calendar runs in the terminal's raw mode")
        before_kill(t)
        subprocess.run(["sh", "-c", f"ulimit -c 0; kill -s {name} {t.pid()}"], check=True)
        self.assertEqual(t.exit_status(), 128 + getattr(signal, "SIG" + name))
        return t, before, modes()

    def test_every_other_stop_signal_from_a_shell_saves_and_gives_the_terminal_back(self):
        for name in ("QUIT", "USR1", "USR2", "ALRM", "VTALRM", "PROF", "XCPU", "PWR", "PIPE"):
            with self.subTest(signal=name):
                t, before, after = self.run_until_killed_from_a_shell(name)
                self.assertEqual(t.file_bytes("Sep88apt.dat"), month_record(APPOINTMENT))
                self.assertEqual(t.file_bytes("notepad.dat"), note_record(NOTE))
                self.assertEqual(after, before)
                self.assert_shell_is_back(t)

    def test_the_programs_own_faults_give_the_terminal_back_and_save_nothing(self):
        """Memory that may be corrupt is not written to the files: they stay as the saves made
        while the typing had stopped left them, with the line being typed when the fault came
        written nowhere. The terminal is restored all the same, and the signal ends the program
        as it would have."""
        for name in ("SEGV", "BUS", "FPE", "ILL", "ABRT"):
            with self.subTest(signal=name):
                files = {}

                def type_a_line_and_note_the_files(t):
                    t.send("ins", "Half a no")
                    t.wait_until(lambda: "Half a no" in t.row(3), what="the line being typed")
                    files.update({n: t.file_bytes(n) for n in os.listdir(t.data_dir) if not n.startswith(".")})

                t, before, after = self.run_until_killed_from_a_shell(name, type_a_line_and_note_the_files)
                self.assertEqual(sorted(files), ["Sep88apt.dat", "notepad.dat"])
                self.assertEqual(sorted(os.listdir(t.data_dir)),
                                 [".exit-status", ".varnolik.lock", "Sep88apt.dat", "notepad.dat"])
                for name_, bytes_ in files.items():
                    self.assertEqual(t.file_bytes(name_), bytes_, name_)
                self.assertEqual(after, before)
                self.assert_shell_is_back(t)

    def test_the_report_gives_each_file_not_saved_a_line_of_its_own(self):
        t = ReportingTerm()
        self.addCleanup(t.cleanup)
        # Names taken by directories: neither file can be written.
        os.mkdir(os.path.join(t.data_dir, "Sep88apt.dat"))
        os.mkdir(os.path.join(t.data_dir, "notepad.dat"))
        t.start()
        t.send("x")
        t.wait_for(TODAY_HEADER)
        self.type_appointment(t, APPOINTMENT)
        self.open_note_pad_and_type(t, NOTE)
        os.kill(t.pid(), signal.SIGTERM)
        self.assertEqual(t.exit_status(), 128 + signal.SIGTERM)
        copies = os.path.join(t.recovery_home, "varnolik", "%" + t.data_dir.strip("/").replace("/", "%") + "%")
        with open(t.errors_file) as f:
            self.assertEqual(f.read(),
                             f"varnolik: Cannot read Sep88apt.dat: Is a directory; a copy is in {copies}Sep88apt.dat\n"
                             f"varnolik: Cannot read notepad.dat: Is a directory; a copy is in {copies}notepad.dat\n")

    def test_a_line_being_typed_is_ended_as_enter_would_end_it(self):
        cases = [
            ("an appointment", signal.SIGTERM, "Denti", ""),
            ("a note", signal.SIGINT, APPOINTMENT, "Half a no"),
        ]
        for what, sig, appointment, note in cases:
            with self.subTest(what=what, signal=sig.name):
                t = self.start_calendar()
                self.type_appointment(t, appointment, enter=bool(note))
                if note:
                    self.open_note_pad_and_type(t, note, enter=False)
                os.kill(t.pid(), sig)
                self.assertEqual(t.exit_status(), 128 + sig)
                self.assertEqual(t.file_bytes("Sep88apt.dat"), month_record(appointment))
                self.assertEqual(t.file_bytes("notepad.dat"), note_record(note) if note else b"")
                self.assert_shell_is_back(t)

    def test_closing_the_terminal_loses_nothing(self):
        t = self.start_calendar()
        self.type_appointment(t, APPOINTMENT)
        self.open_note_pad_and_type(t, NOTE)
        pid = t.pid()
        wrapper = parent_of(pid)
        t.tmux("kill-session")
        try:
            wait_for_process_end(pid)
            self.assertEqual(t.file_bytes("Sep88apt.dat"), month_record(APPOINTMENT))
            self.assertEqual(t.file_bytes("notepad.dat"), note_record(NOTE))
        finally:
            remove_faketime_leftovers(wrapper)

    def test_ctrl_c_typed_is_a_key_answered_with_the_bell(self):
        t = self.start_calendar()
        bell = lambda: t.tmux("display-message", "-p", "#{window_bell_flag}").stdout.strip()
        self.assertEqual(bell(), "0")
        pid = t.pid()
        t.tmux("send-keys", "C-c")
        t.wait_until(lambda: bell() == "1", what="the bell")
        time.sleep(0.2)
        self.assertTrue(os.path.exists(f"/proc/{pid}"), "Ctrl+C ended the calendar")
        self.assertTrue(any(TODAY_HEADER in row for row in t.screen()), "the calendar view is still shown")
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
