"""The sync killed before each of its durable steps (the write of a file, a rename, an unlink, an
fsync) in the middle of a conflict, of a move on the phone, and of a half-hour typed on two
machines, and at random points of a run with conflicts on a full day and on a day with room; and
held at its first month file's write while another program writes the next month: once the next
runs have settled, each text is on both sides, once."""

import os
import fcntl
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from varnolik_files import read_month  # noqa: E402
from varnolik_files import month_bytes as month_file  # noqa: E402

CLI = os.environ.get("VARNOLIK_CLI", "")
DURABLE = ["pwrite64", "rename", "renameat", "renameat2", "unlink", "unlinkat", "fsync", "fdatasync"]


def traced_env():
    """The environment of a run under strace. LeakSanitizer cannot look for leaks in a traced
    process and ends it with status 1 instead, so a sanitizer build is told not to; every run
    that is not traced still looks."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {**os.environ, "TZ": "UTC", "ASAN_OPTIONS": f"{asan}:detect_leaks=0" if asan else "detect_leaks=0"}


def event(summary, start="19880115T080000", uid="dentist"):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//test//EN\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:19880101T000000Z\r\nDTSTART:{start}\r\nDURATION:PT30M\r\n"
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

    def write_vdir(self, vdir, summary, start="19880115T080000", uid="dentist"):
        with open(os.path.join(vdir, ".new"), "w", newline="") as f:
            f.write(event(summary, start, uid))
        os.rename(os.path.join(vdir, ".new"), os.path.join(vdir, uid + ".ics"))

    def summaries(self, vdir):
        found = []
        for name in sorted(os.listdir(vdir)):
            if name.endswith(".ics") and not name.startswith("."):
                with open(os.path.join(vdir, name), newline="") as f:
                    found += [line[len("SUMMARY:"):] for line in f.read().split("\r\n")
                              if line.startswith("SUMMARY:")]
        return sorted(found)

    def settle(self, data, vdir, runs=3):
        for _ in range(runs):
            settled = self.sync(data, vdir)
            self.assertIn(settled.returncode, (0, 3), settled.stderr)

    def side_by_side(self, points, work):
        """`work(point)` for each point, four at a time (each is a few runs of the sync, which
        mostly wait on the disk), a failure reported as its point's."""
        with ThreadPoolExecutor(4) as pool:
            started = [(point, pool.submit(work, point)) for point in points]
        for point, future in started:
            with self.subTest(point=point):
                future.result()

    def killed_at_each_durable_step(self, setup, settled):
        """Each kill point of the sync of what `setup(data, vdir)` left (it gives the month file),
        then runs that settle it, and `settled(data, vdir, month, killed_run)` to look at what
        they left. Gives the number of points where the sync was killed."""
        data, vdir = self.dirs()
        setup(data, vdir)
        points = [call for call in self.syscalls(data, vdir, (0, 3)) if call[0] in DURABLE]

        killed = []

        def killed_at(point):
            data, vdir = self.dirs()
            month = setup(data, vdir)
            run = self.sync(data, vdir, point)
            killed.append(run.returncode < 0 or run.returncode == 137)
            self.settle(data, vdir)
            settled(data, vdir, month, run)

        self.side_by_side(points, killed_at)
        return sum(killed)

    def each_once(self, month, vdir, in_month, in_vdir, run):
        self.assertEqual(sorted(read_month(month).values()), sorted(in_month), run.stderr)
        self.assertEqual(self.summaries(vdir), sorted(in_vdir))

    def at_fixed_point(self, data, vdir):
        last = self.sync(data, vdir)
        self.assertEqual((last.returncode, last.stderr), (0, "synced: nothing to change\n"))

    def phone_edit_met_the_push(self, vdir):
        """The phone's edit of the dentist met the push: vdirsyncer's conflict command kept both
        texts in the vdir's file."""
        phone = os.path.join(os.path.dirname(vdir), "phone.ics")
        with open(phone, "w", newline="") as f:
            f.write(event("Dentist at home"))
        resolved = subprocess.run([CLI, "resolve", os.path.join(vdir, "dentist.ics"), phone],
                                  capture_output=True, text=True)
        self.assertEqual(resolved.returncode, 0, resolved.stderr)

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

        def settled(data, vdir, month, run):
            self.each_once(month, vdir, ["Conflict: Dentist at home", "Dentist moved"],
                           ["Conflict: Dentist at home", "Dentist moved"], run)
            self.at_fixed_point(data, vdir)

        points = self.killed_at_each_durable_step(conflict, settled)
        # The merge's writes: the month file, the vdir file, the conflict's own event, the state.
        self.assertGreater(points, 8)

    def test_a_conflict_vdirsyncer_settled_killed_before_any_durable_step_loses_no_text_and_doubles_none(self):
        def conflict(data, vdir):
            month = self.synced_dentist(data, vdir)
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist moved"}))
            self.assertEqual(self.sync(data, vdir).returncode, 0)
            self.phone_edit_met_the_push(vdir)
            return month

        def settled(data, vdir, month, run):
            self.each_once(month, vdir, ["Conflict: Dentist at home", "Dentist moved"],
                           ["Conflict: Dentist at home", "Dentist moved"], run)
            self.at_fixed_point(data, vdir)

        points = self.killed_at_each_durable_step(conflict, settled)
        # The month file, the copy's own event, the event without the other text, the state.
        self.assertGreater(points, 3)

    def test_a_half_hour_typed_on_two_machines_killed_before_any_durable_step_loses_no_text_and_doubles_none(self):
        def typed_on_both(data, vdir):
            month = self.synced_dentist(data, vdir)
            # The other machine's text of 9:00 reached the server first; this one typed its own.
            self.write_vdir(vdir, "Lunch", "19880115T090000", "other-machine-lunch")
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist", (15, 3): "Lunch with Ann"}))
            return month

        def settled(data, vdir, month, run):
            self.each_once(month, vdir, ["Conflict: Lunch with Ann", "Dentist", "Lunch"],
                           ["Conflict: Lunch with Ann", "Dentist", "Lunch"], run)
            self.assertEqual(read_month(month)[(15, 3)], "Lunch")
            self.at_fixed_point(data, vdir)

        self.assertGreater(self.killed_at_each_durable_step(typed_on_both, settled), 15)

    def test_a_move_on_the_phone_with_an_edit_in_the_calendar_killed_anywhere_loses_no_text_and_doubles_none(self):
        def moved_and_edited(data, vdir):
            month = self.synced_dentist(data, vdir)
            self.write_vdir(vdir, "Dentist", "19880115T100000")
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist at ten"}))
            return month

        def settled(data, vdir, month, run):
            # Not a conflict: the words go with the event to its new time.
            self.assertEqual(read_month(month), {(15, 5): "Dentist at ten"}, run.stderr)
            self.assertEqual(self.summaries(vdir), ["Dentist at ten"])
            self.at_fixed_point(data, vdir)

        self.assertGreater(self.killed_at_each_durable_step(moved_and_edited, settled), 15)

    def test_a_move_on_the_phone_into_a_filled_half_hour_killed_anywhere_comes_in_once_the_slot_is_free(self):
        def moved_into_lunch(data, vdir):
            month = os.path.join(data, "Jan88apt.dat")
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist", (15, 5): "Lunch"}))
            self.write_vdir(vdir, "Dentist")
            self.assertEqual(self.sync(data, vdir).returncode, 0)
            self.write_vdir(vdir, "Dentist", "19880115T100000")
            return month

        def settled(data, vdir, month, run):
            # The event has left its slot, and waits in the vdir for its half-hour.
            self.assertEqual(read_month(month), {(15, 5): "Lunch"}, run.stderr)
            self.assertEqual(self.summaries(vdir), ["Dentist", "Lunch"])
            with open(month, "wb") as f:
                f.write(month_file({}))
            self.settle(data, vdir)
            self.assertEqual(read_month(month), {(15, 5): "Dentist"})
            self.assertEqual(self.summaries(vdir), ["Dentist"])
            self.at_fixed_point(data, vdir)

        self.assertGreater(self.killed_at_each_durable_step(moved_into_lunch, settled), 10)

    def test_changes_in_the_calendar_alone_killed_before_any_durable_step_are_sent_once(self):
        def typed(data, vdir):
            month = self.synced_dentist(data, vdir)
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist", (16, 1): "Gym", (17, 1): "Lunch"}))
            self.assertEqual(self.sync(data, vdir).returncode, 0)
            # An edit of the phone's event, an erasure and a new slot of the calendar's own: the
            # vdir is as the last run left it, so the run reads only this month, and takes the
            # vdir's files for what the state says of them.
            with open(month, "wb") as f:
                f.write(month_file({(15, 1): "Dentist moved", (17, 1): "Lunch", (18, 1): "Call Ann"}))
            return month

        def settled(data, vdir, month, run):
            self.each_once(month, vdir, ["Call Ann", "Dentist moved", "Lunch"],
                           ["Call Ann", "Dentist moved", "Lunch"], run)
            self.at_fixed_point(data, vdir)

        self.assertGreater(self.killed_at_each_durable_step(typed, settled), 10)

    def test_the_other_text_of_a_full_day_killed_before_any_durable_step_loses_no_text_and_doubles_none(self):
        busy = {(15, h): f"Busy {h}" for h in range(2, 23)}

        def settled_by_vdirsyncer(data, vdir):
            month = os.path.join(data, "Jan88apt.dat")
            with open(month, "wb") as f:
                f.write(month_file({**busy, (15, 1): "Dentist"}))
            self.write_vdir(vdir, "Dentist")
            self.assertEqual(self.sync(data, vdir).returncode, 0)
            with open(month, "wb") as f:
                f.write(month_file({**busy, (15, 1): "Dentist moved"}))
            self.assertEqual(self.sync(data, vdir).returncode, 0)
            self.phone_edit_met_the_push(vdir)
            return month

        def settled(data, vdir, month, run):
            # No slot for it: the other text is an event of its own in the vdir.
            self.assertEqual(read_month(month), {**busy, (15, 1): "Dentist moved"}, run.stderr)
            self.assertEqual(self.summaries(vdir), sorted(list(busy.values()) + ["Dentist at home", "Dentist moved"]))
            self.at_fixed_point(data, vdir)

        self.assertGreater(self.killed_at_each_durable_step(settled_by_vdirsyncer, settled), 10)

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

    def syscalls(self, data, vdir, statuses=(3,)):
        """Each system call the sync makes, uninterrupted, as its name and the how-manieth call
        of that name it is."""
        trace = os.path.join(data, "..", "trace")
        run = subprocess.run(["strace", "-f", "-qq", "-o", trace, CLI, "sync", "--vdir", vdir], cwd=data,
                             capture_output=True, text=True, env=traced_env())
        self.assertIn(run.returncode, statuses, run.stderr)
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

        killed = []

        def killed_at(point):
            seed, call, n = point
            data, vdir, month = self.two_conflicts()
            run = self.sync(data, vdir, (call, n))
            killed.append(run.returncode < 0 or run.returncode == 137)
            for _ in range(3):
                settled = self.sync(data, vdir)
                self.assertIn(settled.returncode, (0, 3), settled.stderr)
            self.assertEqual(sorted(read_month(month).values()), in_month, run.stderr)
            self.assertEqual(self.summaries(vdir), in_vdir)
            self.assertEqual(self.sync(data, vdir).returncode, 0)

        self.side_by_side([(seed, *chance.choice(calls)) for seed in range(200)], killed_at)
        self.assertGreater(sum(killed), 150)

    def write_as_the_calendar(self, month, slots):
        """Puts the slots into the month file as the calendar saves it: under the file's write lock
        (an flock on the file, taken again on the new file if the name was replaced meanwhile),
        read, changed and renamed over the old."""
        while True:
            fd = os.open(month, os.O_RDONLY)
            fcntl.flock(fd, fcntl.LOCK_EX)
            if os.stat(month).st_ino == os.fstat(fd).st_ino:
                break
            os.close(fd)
        try:
            merged = {**read_month(month), **slots}
            with open(month + ".new", "wb") as f:
                f.write(month_file(merged))
            os.rename(month + ".new", month)
        finally:
            os.close(fd)

    def sync_held(self, data, vdir, hold, meanwhile):
        """A sync held by strace's `hold` while `meanwhile` runs beside it."""
        other = threading.Thread(target=meanwhile)
        other.start()
        held = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null"] + hold + [CLI, "sync", "--vdir", vdir],
                              cwd=data, capture_output=True, text=True, env=traced_env(), timeout=60)
        other.join()
        self.assertIn(held.returncode, (0, 3), held.stderr)
        return held

    def dentist_on_the_31st(self):
        """Synced once: the dentist on the 31st of January, the gym on the 3rd of February."""
        data, vdir = self.dirs()
        january, february = os.path.join(data, "Jan88apt.dat"), os.path.join(data, "Feb88apt.dat")
        with open(january, "wb") as f:
            f.write(month_file({(31, 1): "Dentist"}))
        with open(february, "wb") as f:
            f.write(month_file({(3, 1): "Gym"}))
        self.write_vdir(vdir, "Dentist", "19880131T080000")
        self.assertEqual(self.sync(data, vdir).returncode, 0)
        return data, vdir, january, february

    def test_a_month_written_between_the_syncs_look_and_its_write_loses_no_text(self):
        # The phone moves the dentist from the 31st of January to the 1st of February, and the
        # calendar changes its words: the run moves the slot, January first. Held at that write,
        # it meets the calendar's save of February before it comes to write February.
        data, vdir, january, february = self.dentist_on_the_31st()
        self.write_vdir(vdir, "Dentist", "19880201T080000")
        with open(january, "wb") as f:
            f.write(month_file({(31, 1): "Dentist at the new place"}))
        with open(january, "rb") as f:
            as_read = f.read()

        def calendar_meanwhile():
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                with open(january, "rb") as f:
                    if f.read() != as_read:
                        break
                time.sleep(0.01)
            self.write_as_the_calendar(february, {(3, 3): "Call Ann"})

        held = self.sync_held(data, vdir, ["-e", "trace=rename,renameat,renameat2",
                                           "-e", "inject=rename,renameat,renameat2:delay_exit=2000000:when=1"],
                              calendar_meanwhile)
        self.settle(data, vdir)
        self.assertEqual(read_month(january), {}, held.stderr)
        self.assertEqual(read_month(february),
                         {(1, 1): "Dentist at the new place", (3, 1): "Gym", (3, 3): "Call Ann"})
        self.assertEqual(self.summaries(vdir), ["Call Ann", "Dentist at the new place", "Gym"])
        self.at_fixed_point(data, vdir)

    def test_the_other_text_bound_for_a_month_written_while_the_sync_reads_stays_in_the_vdir(self):
        # The calendar changed the dentist of the 31st of January, and the phone moved it to the
        # 1st of February: vdirsyncer's conflict command kept the phone's text and time beside the
        # calendar's. The run that makes its copy in February meets the calendar's save there.
        data, vdir, january, february = self.dentist_on_the_31st()
        with open(january, "wb") as f:
            f.write(month_file({(31, 1): "Dentist moved"}))
        self.assertEqual(self.sync(data, vdir).returncode, 0)
        phone = os.path.join(os.path.dirname(vdir), "phone.ics")
        with open(phone, "w", newline="") as f:
            f.write(event("Dentist at home", "19880201T080000"))
        dentist = os.path.join(vdir, "dentist.ics")
        resolved = subprocess.run([CLI, "resolve", dentist, phone], capture_output=True, text=True)
        self.assertEqual(resolved.returncode, 0, resolved.stderr)

        def calendar_meanwhile():
            time.sleep(1.0)
            self.write_as_the_calendar(february, {(3, 3): "Call Ann"})

        # Held once it has read the month files and the vdir, as it looks up the directory's id.
        held = self.sync_held(data, vdir, ["-P", "./.varnolik.id", "-e", "trace=openat",
                                           "-e", "inject=openat:delay_exit=3000000:when=1"], calendar_meanwhile)
        self.assertIn("Feb88apt.dat changed while the sync ran", held.stderr)
        self.settle(data, vdir)
        self.assertEqual(read_month(january), {(31, 1): "Dentist moved"}, held.stderr)
        self.assertEqual(read_month(february),
                         {(1, 1): "Conflict: Dentist at home", (3, 1): "Gym", (3, 3): "Call Ann"})
        self.assertEqual(self.summaries(vdir), ["Call Ann", "Conflict: Dentist at home", "Dentist moved", "Gym"])
        self.at_fixed_point(data, vdir)


if __name__ == "__main__":
    unittest.main()
