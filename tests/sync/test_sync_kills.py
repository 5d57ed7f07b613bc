"""The sync killed before each of its durable steps (a rename, an unlink, an fsync) in the middle
of a conflict, and at random points of a run with conflicts on a full day and on a day with room:
once the next runs have settled, each text is on both sides, once."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from varnolik_files import read_month  # noqa: E402
from varnolik_files import month_bytes as month_file  # noqa: E402

CLI = os.environ.get("VARNOLIK_CLI", "")
DURABLE = ["rename", "renameat", "renameat2", "unlink", "unlinkat", "fsync", "fdatasync"]


def traced_env():
    """The environment of a run under strace. LeakSanitizer cannot look for leaks in a traced
    process and ends it with status 1 instead, so a sanitizer build is told not to; every run
    that is not traced still looks."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {**os.environ, "TZ": "UTC", "ASAN_OPTIONS": f"{asan}:detect_leaks=0" if asan else "detect_leaks=0"}


def event(summary):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//test//EN\r\nBEGIN:VEVENT\r\n"
            "UID:dentist\r\nDTSTAMP:19880101T000000Z\r\nDTSTART:19880115T080000\r\nDURATION:PT30M\r\n"
            f"SUMMARY:{summary}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


class KilledSyncTest(unittest.TestCase):
    def setUp(self):
        if not os.access(CLI, os.X_OK):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")

    def dirs(self):
        root = tempfile.mkdtemp(prefix="varnolik-kills-")
        self.addCleanup(shutil.rmtree, root)
        data, vdir = os.path.join(root, "data"), os.path.join(root, "vdir")
        os.mkdir(data)
        os.mkdir(vdir)
        return data, vdir

    def sync(self, data, vdir, killed_at=None):
        command = [CLI, "sync", "--vdir", vdir]
        env = {**os.environ, "TZ": "UTC"}
        if killed_at:
            call, n = killed_at
            command = ["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
                       "-e", f"inject={call}:signal=SIGKILL:when={n}"] + command
            env = traced_env()
        return subprocess.run(command, cwd=data, capture_output=True, text=True, env=env)

    def write_vdir(self, vdir, summary):
        with open(os.path.join(vdir, ".new"), "w", newline="") as f:
            f.write(event(summary))
        os.rename(os.path.join(vdir, ".new"), os.path.join(vdir, "dentist.ics"))

    def summaries(self, vdir):
        found = []
        for name in sorted(os.listdir(vdir)):
            if name.endswith(".ics") and not name.startswith("."):
                with open(os.path.join(vdir, name), newline="") as f:
                    found += [line[len("SUMMARY:"):] for line in f.read().split("\r\n")
                              if line.startswith("SUMMARY:")]
        return sorted(found)

    def killed_at_each_durable_step(self, conflict):
        """Each kill point of the sync that meets the conflict `conflict(data, vdir)` sets up, then
        runs that settle it: the calendar's text and the phone's copy of it, each once, on both
        sides. Gives the number of points where the sync was killed."""
        points = 0
        for call in DURABLE:
            for n in range(1, 40):
                killed = False
                with self.subTest(call=call, n=n):
                    data, vdir = self.dirs()
                    month = conflict(data, vdir)
                    run = self.sync(data, vdir, (call, n))
                    killed = run.returncode < 0 or run.returncode == 137
                    for _ in range(3):
                        settled = self.sync(data, vdir)
                        self.assertIn(settled.returncode, (0, 3), settled.stderr)
                    self.assertEqual(sorted(read_month(month).values()),
                                     ["Conflict: Dentist at home", "Dentist moved"], run.stderr)
                    self.assertEqual(self.summaries(vdir), ["Conflict: Dentist at home", "Dentist moved"])
                if not killed:
                    break
                points += 1
        return points

    def synced_dentist(self, data, vdir):
        month = os.path.join(data, "Jan88apt.dat")
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        self.write_vdir(vdir, "Dentist")
        self.assertEqual(self.sync(data, vdir).returncode, 0)
        return month

    def test_a_conflict_killed_before_any_durable_step_loses_no_text_and_doubles_none(self):
        def conflict(data, vdir):
            month = self.synced_dentist(data, vdir)
            # Both sides change the appointment before the next sync.
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist moved"}))
            self.write_vdir(vdir, "Dentist at home")
            return month

        points = self.killed_at_each_durable_step(conflict)
        # The merge's writes: the month file, the vdir file, the conflict's own event, the state.
        self.assertGreater(points, 8)

    def test_a_conflict_vdirsyncer_settled_killed_before_any_durable_step_loses_no_text_and_doubles_none(self):
        def conflict(data, vdir):
            month = self.synced_dentist(data, vdir)
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist moved"}))
            self.assertEqual(self.sync(data, vdir).returncode, 0)
            # The phone's edit met the push: vdirsyncer's conflict command kept both texts.
            phone = os.path.join(os.path.dirname(vdir), "phone.ics")
            with open(phone, "w", newline="") as f:
                f.write(event("Dentist at home"))
            resolved = subprocess.run([CLI, "resolve", os.path.join(vdir, "dentist.ics"), phone],
                                      capture_output=True, text=True)
            self.assertEqual(resolved.returncode, 0, resolved.stderr)
            return month

        points = self.killed_at_each_durable_step(conflict)
        # The month file, the copy's own event, the event without the other text, the state.
        self.assertGreater(points, 3)

    def summaries_by_file(self, vdir):
        found = {}
        for name in os.listdir(vdir):
            if name.endswith(".ics") and not name.startswith("."):
                with open(os.path.join(vdir, name), newline="") as f:
                    for line in f.read().split("\r\n"):
                        if line.startswith("SUMMARY:"):
                            found[line[len("SUMMARY:"):]] = name
        return found

    def replace_summary(self, vdir, name, old, new):
        path = os.path.join(vdir, name)
        with open(path, newline="") as f:
            text = f.read()
        with open(path + ".new", "w", newline="") as f:
            f.write(text.replace("SUMMARY:" + old + "\r\n", "SUMMARY:" + new + "\r\n"))
        os.rename(path + ".new", path)

    def two_conflicts(self):
        """Both sides change a slot of a full day and one of a day with room, after a first sync."""
        data, vdir = self.dirs()
        month = os.path.join(data, "Jan88apt.dat")
        slots = {(15, h): f"Busy {h}" for h in range(1, 23)}
        slots[(16, 1)] = "Dentist"
        with open(month, "wb") as f:
            f.write(month_file(slots))
        self.assertEqual(self.sync(data, vdir).returncode, 0)
        files = self.summaries_by_file(vdir)
        slots[(15, 3)] = "Mine"
        slots[(16, 1)] = "Dentist moved"
        with open(month, "wb") as f:
            f.write(month_file(slots))
        self.replace_summary(vdir, files["Busy 3"], "Busy 3", "Theirs")
        self.replace_summary(vdir, files["Dentist"], "Dentist", "Dentist at home")
        return data, vdir, month

    def syscalls(self, data, vdir):
        """Each system call the sync makes, uninterrupted, as its name and the how-manieth call
        of that name it is."""
        trace = os.path.join(data, "..", "trace")
        run = subprocess.run(["strace", "-f", "-qq", "-o", trace, CLI, "sync", "--vdir", vdir], cwd=data,
                             capture_output=True, text=True, env=traced_env())
        self.assertEqual(run.returncode, 3, run.stderr)
        calls, seen = [], {}
        with open(trace) as f:
            for line in f:
                name = line.split(None, 1)[-1].split("(", 1)[0]
                if "<... " in line or not name.isidentifier():
                    continue
                seen[name] = seen.get(name, 0) + 1
                calls.append((name, seen[name]))
        return calls

    def test_a_run_killed_at_random_points_loses_no_text_and_doubles_none(self):
        # Killed at a system call of the run picked at random, the same ones on every machine:
        # anywhere in the run, not only at its durable steps.
        data, vdir, _ = self.two_conflicts()
        calls = self.syscalls(data, vdir)
        in_month = sorted([f"Busy {h}" for h in range(1, 23) if h != 3] +
                          ["Mine", "Dentist moved", "Conflict: Dentist at home"])
        in_vdir = sorted(in_month + ["Theirs"])
        chance = random.Random(20270101)
        killed = 0
        for seed in range(200):
            call, n = chance.choice(calls)
            with self.subTest(seed=seed, call=call, n=n):
                data, vdir, month = self.two_conflicts()
                run = self.sync(data, vdir, (call, n))
                killed += run.returncode < 0 or run.returncode == 137
                for _ in range(3):
                    settled = self.sync(data, vdir)
                    self.assertIn(settled.returncode, (0, 3), settled.stderr)
                self.assertEqual(sorted(read_month(month).values()), in_month, run.stderr)
                self.assertEqual(self.summaries(vdir), in_vdir)
                self.assertEqual(self.sync(data, vdir).returncode, 0)
        self.assertGreater(killed, 150)


if __name__ == "__main__":
    unittest.main()
