"""varnolik-cli remind, the real program at moments set by libfaketime: once and only once,
a changed text again, late runs, exact times from the text, windows of days, --exec with no
shell and its failures, --dry-run, and --watch: reminding of what is written after it started,
waking when a reminder falls due, idle without a system call, ended by SIGTERM and SIGINT."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from cli_support import CLI, CliCase, clock_env, write_month, write_note_pad

RECORDER = """import json, os, sys
if os.path.exists(sys.argv[1] + ".fail"):
    sys.exit(1)
with open(sys.argv[1], "a") as f:
    f.write(json.dumps(sys.argv[2:]) + "\\n")
"""


class RemindTest(CliCase):
    def setUp(self):
        super().setUp()
        write_month(self.dir, "Jan88apt.dat", [(15, 1, "Dentist"), (15, 5, "Call Bob re: lunch")])

    def remind(self, now, *args):
        run = self.run_cli("remind", *args, now=now)
        return run.returncode, run.stdout.splitlines(), run.stderr

    def recorder(self):
        """A directory of its own with the recording command in it: (the directory, the
        command's script, the file it records its calls in)."""
        work = tempfile.mkdtemp(prefix="varnolik-exec-")
        self.addCleanup(subprocess.run, ["rm", "-rf", work])
        recorder = os.path.join(work, "recorder.py")
        with open(recorder, "w") as f:
            f.write(RECORDER)
        return work, recorder, os.path.join(work, "calls")

    def test_each_appointment_is_reminded_once_over_repeated_runs(self):
        runs = [
            ("1988-01-15 07:44:00", [], ""),
            ("1988-01-15 07:45:00", [" 8:00 Dentist"], "1988-01-15 8:00 1 Dentist"),
            ("1988-01-15 07:46:00", [], ""),
            ("1988-01-15 08:10:00", [], ""),
            ("1988-01-15 09:45:00", ["10:00 Call Bob re: lunch"], "1988-01-15 10:00 5 Call Bob re: lunch"),
            ("1988-01-15 09:59:00", [], ""),
            ("1988-01-15 10:05:00", [], ""),
        ]
        remembered = []
        for now, lines, new_line in runs:
            with self.subTest(now=now):
                self.assertEqual(self.remind(now), (0, lines, ""))
                if new_line:
                    remembered.append(new_line)
                if remembered:
                    self.assertEqual(self.file_text(".varnolik.remind").splitlines()[1:], remembered)
        self.assertEqual(sorted(os.listdir(self.dir)), [".varnolik.remind", "Jan88apt.dat"])

    def test_a_changed_text_is_reminded_again_and_old_lines_are_forgotten_a_day_later(self):
        self.assertEqual(self.remind("1988-01-15 09:50:00"), (0, ["10:00 Call Bob re: lunch"], ""))
        write_month(self.dir, "Jan88apt.dat", [(15, 5, "Call Bob re: dinner"), (16, 7, "Next day")])
        self.assertEqual(self.remind("1988-01-15 09:51:00"), (0, ["10:00 Call Bob re: dinner"], ""))
        self.assertEqual(self.remind("1988-01-15 09:52:00"), (0, [], ""))
        self.assertEqual(self.file_text(".varnolik.remind").splitlines()[1:],
                         ["1988-01-15 10:00 5 Call Bob re: lunch", "1988-01-15 10:00 5 Call Bob re: dinner"])
        # Over a day after they started, the lines of the 15th go when the 16th's is written.
        self.assertEqual(self.remind("1988-01-16 10:50:00"), (0, ["11:00 Next day"], ""))
        self.assertEqual(self.file_text(".varnolik.remind").splitlines()[1:], ["1988-01-16 11:00 7 Next day"])

    def test_a_late_run_reminds_only_of_what_is_still_under_way(self):
        cases = [
            ("1988-01-15 08:00:00", "0s", [" 8:00 Dentist"]),
            ("1988-01-15 08:29:00", "0s", ["started  8:00 Dentist"]),
            ("1988-01-15 08:30:00", "0s", []),
            ("1988-01-15 10:10:00", "15m", ["started 10:00 Call Bob re: lunch"]),
            ("1988-01-15 13:00:00", "15m", []),
        ]
        for now, within, lines in cases:
            with self.subTest(now=now):
                forget_everything(self.dir)
                self.assertEqual(self.remind(now, "--within", within), (0, lines, ""))

    def test_an_exact_time_at_the_start_of_the_text_is_when_it_starts(self):
        write_month(self.dir, "Jan88apt.dat", [(15, 5, "10:15 Standup"), (16, 1, "7:00 Breakfast")])
        cases = [
            ("1988-01-15 09:55:00", []),  # the slot's 10:00 is near, but it starts at 10:15
            ("1988-01-15 10:00:00", ["10:15 Standup"]),
            ("1988-01-16 06:44:00", []),
            ("1988-01-16 06:45:00", [" 7:00 Breakfast"]),
        ]
        for now, lines in cases:
            with self.subTest(now=now):
                self.assertEqual(self.remind(now), (0, lines, ""))

    def test_a_text_padded_with_nul_bytes_is_reminded_without_them(self):
        write_month(self.dir, "Jan88apt.dat", [(15, 1, b"Dentist" + b"\0" * 25)])
        self.assertEqual(self.remind("1988-01-15 07:50:00"), (0, [" 8:00 Dentist"], ""))
        self.assertEqual(self.remind("1988-01-15 07:51:00"), (0, [], ""))

    def test_a_window_of_days_reaches_the_months_it_needs(self):
        write_month(self.dir, "Jan88apt.dat", [(30, 22, "Train home"), (31, 1, "Sunday paper")])
        write_month(self.dir, "FEB88APT.DAT", [(1, 1, "Dentist"), (2, 1, "Board meeting"), (20, 1, "Too far")])
        code, lines, errors = self.remind("1988-01-30 12:00:00", "--within", "3d")
        self.assertEqual((code, errors), (0, ""))
        self.assertEqual(lines, ["18:30 Train home", "1988-01-31  8:00 Sunday paper", "1988-02-01  8:00 Dentist",
                                 "1988-02-02  8:00 Board meeting"])
        code, lines, _ = self.remind("1988-01-30 12:00:00", "--within", "31d")
        self.assertEqual((code, lines), (0, ["1988-02-20  8:00 Too far"]))

    def test_exec_hands_heading_and_text_to_the_command_unchanged_with_no_shell(self):
        tricky_text = "$(touch pwned) `touch x`;*|&"
        write_month(self.dir, "Jan88apt.dat", [(15, 5, tricky_text), (16, 1, "CAFÉ ΣΦ")])
        work, recorder, calls = self.recorder()
        argument = "'$HOME' \"$(id)\" ; echo hi > pwned2 && `true` *"
        os.chdir(work)
        run = self.run_cli("remind", "--within", "1d", "--exec", sys.executable, recorder, calls, argument,
                           "--watch", now="1988-01-15 09:50:00")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        with open(calls) as f:
            recorded = [eval_json(line) for line in f]
        self.assertEqual(recorded, [[argument, "--watch", "10:00", tricky_text],
                                    [argument, "--watch", "1988-01-16 8:00", "CAFÉ ΣΦ"]])
        for left in ("pwned", "pwned2", "x"):
            self.assertFalse(os.path.exists(os.path.join(work, left)) or os.path.exists(os.path.join(self.dir, left)))

    def test_a_failing_command_is_reported_and_tried_again_by_the_next_run(self):
        _, recorder, calls = self.recorder()
        open(calls + ".fail", "w").close()
        command = ["remind", "--exec", sys.executable, recorder, calls]
        run = self.run_cli(*command, now="1988-01-15 09:50:00")
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr, f"varnolik-cli: {sys.executable} failed with status 1; "
                                     "not reminded: 10:00 Call Bob re: lunch\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir, ".varnolik.remind")))

        os.remove(calls + ".fail")
        run = self.run_cli(*command, now="1988-01-15 09:51:00")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        run = self.run_cli(*command, now="1988-01-15 09:52:00")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        with open(calls) as f:
            self.assertEqual([eval_json(line) for line in f], [["10:00", "Call Bob re: lunch"]])

        run = self.run_cli("remind", "--within", "1h", "--exec", "/no/such/program", now="1988-01-15 07:30:00")
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr, "varnolik-cli: cannot start /no/such/program: No such file or directory; "
                                     "not reminded:  8:00 Dentist\n")

    def test_dry_run_says_what_would_be_reminded_and_remembers_and_runs_nothing(self):
        for _ in range(2):
            run = self.run_cli("remind", "--dry-run", "--within", "3h", "--exec", "touch", "ran",
                               now="1988-01-15 07:50:00")
            self.assertEqual((run.returncode, run.stdout, run.stderr),
                             (0, " 8:00 Dentist\n10:00 Call Bob re: lunch\n", ""))
        self.assertEqual(os.listdir(self.dir), ["Jan88apt.dat"])

    def test_usage_errors_end_with_status_2(self):
        for args in (["--within", "15"], ["--within", "400d"], ["--exec"], ["notify-send"], ["--bogus"]):
            with self.subTest(args=args):
                run = self.run_cli("remind", *args)
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertNotEqual(run.stderr, "")

    def test_a_reminder_that_cannot_be_written_out_is_not_remembered(self):
        with open("/dev/full", "w") as full:
            run = subprocess.run([CLI, "-C", self.dir, "remind"], env=clock_env("1988-01-15 09:50:00"),
                                 stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "varnolik-cli: cannot write the reminder: No space left on device; "
                                     "not reminded: 10:00 Call Bob re: lunch\n")
        self.assertEqual(self.remind("1988-01-15 09:51:00"), (0, ["10:00 Call Bob re: lunch"], ""))

    def test_a_data_directory_that_is_not_there_is_an_error(self):
        run = subprocess.run([CLI, "-C", os.path.join(self.dir, "nowhere"), "remind"], capture_output=True,
                             text=True, timeout=60)
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr, f"varnolik-cli: cannot read the directory {self.dir}/nowhere: "
                                     "No such file or directory\n")

    def test_an_unreadable_log_stops_the_run_instead_of_reminding_again(self):
        os.mkdir(os.path.join(self.dir, ".varnolik.remind"))
        run = self.run_cli("remind", now="1988-01-15 09:50:00")
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr, "varnolik-cli: cannot read .varnolik.remind: not a regular file\n")


def eval_json(line):
    return json.loads(line)


def child_pids(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(child) for child in f.read().split()]


def forget_everything(data_dir):
    path = os.path.join(data_dir, ".varnolik.remind")
    if os.path.exists(path):
        os.remove(path)


class WatchTest(CliCase):
    def test_an_appointment_written_after_it_started_is_reminded_at_once(self):
        write_note_pad(self.dir, [])  # a calendar, as yet without appointments
        watch = self.start_watch(now="1988-01-15 10:05:00")
        self.assertIsNone(self.next_line(watch, 0.3))
        write_month(self.dir, "Jan88apt.dat", [(15, 5, "Written late")])
        self.assertEqual(self.next_line(watch, 5), "started 10:00 Written late")
        # Files that are not month files do not count.
        with open(os.path.join(self.dir, "other.txt"), "w") as f:
            f.write("x")
        write_month(self.dir, "Jan88apt.dat", [(15, 5, "Written late"), (15, 6, "10:15 Another")])
        self.assertEqual(self.next_line(watch, 5), "10:15 Another")
        watch.send_signal(signal.SIGTERM)
        self.assertEqual(watch.wait(timeout=5), 0)
        self.assertEqual(watch.stderr.read(), "")

    def test_it_wakes_when_a_reminder_falls_due_and_sleeps_without_a_system_call_between(self):
        write_month(self.dir, "Jan88apt.dat", [(15, 5, "Call Bob re: lunch"), (16, 1, "Tomorrow")])
        watch = self.start_watch(now="1988-01-15 09:44:57")
        self.assertIsNone(self.next_line(watch, 1))
        started = time.time()
        self.assertEqual(self.next_line(watch, 10), "10:00 Call Bob re: lunch")
        self.assertLess(time.time() - started, 4)
        self.wait_until_waiting(watch)

        trace = os.path.join(tempfile.mkdtemp(prefix="varnolik-strace-"), "trace")
        self.addCleanup(subprocess.run, ["rm", "-rf", os.path.dirname(trace)])
        strace = subprocess.Popen(["strace", "-f", "-p", str(watch.pid), "-o", trace],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(10)
        strace.send_signal(signal.SIGINT)
        strace.wait(timeout=10)
        with open(trace) as f:
            calls = [line for line in f.read().splitlines()
                     if "resuming interrupted" not in line and "<detached" not in line and line.strip()]
        self.assertEqual(calls, [], "system calls while idle")

        watch.send_signal(signal.SIGTERM)
        started = time.time()
        self.assertEqual(watch.wait(timeout=5), 0)
        self.assertLess(time.time() - started, 1)

    def test_sigint_ends_it_at_once_even_while_a_command_runs(self):
        write_month(self.dir, "Jan88apt.dat", [(15, 5, "Call Bob re: lunch")])
        process = subprocess.Popen([CLI, "-C", self.dir, "remind", "--watch", "--exec", "sh", "-c", "sleep 60"],
                                   env=clock_env("1988-01-15 09:50:00"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end_process, process)
        deadline = time.time() + 10
        while time.time() < deadline and not child_pids(process.pid):
            time.sleep(0.02)
        sleeper = child_pids(process.pid)[0]
        process.send_signal(signal.SIGINT)
        started = time.time()
        self.assertEqual(process.wait(timeout=5), 0)
        self.assertLess(time.time() - started, 1)
        self.assertFalse(os.path.exists(f"/proc/{sleeper}"), "the command it ran was ended with it")


if __name__ == "__main__":
    unittest.main(verbosity=2)
