"""varnolik-cli export --vdir: one <UID>.ics per event, rewritten only when the event changed,
removed when its slot is no longer in use, and nothing else in the directory touched."""

import os
import re
import subprocess
import unittest

from cli_support import DataDir, events, run_cli


def snapshot(path):
    """name -> (inode, mtime_ns, bytes) of every entry."""
    result = {}
    for name in sorted(os.listdir(path)):
        info = os.stat(os.path.join(path, name))
        with open(os.path.join(path, name), "rb") as f:
            result[name] = (info.st_ino, info.st_mtime_ns, f.read())
    return result


class VdirTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)
        self.vdir = os.path.join(DataDir(self).path, "calendar")
        self.slots = {(15, 1): "Dentist", (15, 5): "Call Bob", (20, 22): "Train home"}
        self.dir.write_month(1988, 1, self.slots)

    def export(self, *args, status=0):
        run = run_cli(["export", "--vdir", self.vdir] + list(args), self.dir.path)
        self.assertEqual(run.returncode, status, run.stderr)
        return run.stderr.decode()

    def test_one_file_per_event_named_by_its_uid(self):
        err = self.export()
        self.assertIn("3 written, 0 unchanged, 0 removed", err)
        files = snapshot(self.vdir)
        self.assertEqual(len(files), 3)
        for name, (_, _, data) in files.items():
            found = events(data.decode())
            self.assertEqual(len(found), 1)
            self.assertEqual(name, found[0]["UID"] + ".ics")
            self.assertIn(b"BEGIN:VTIMEZONE", data)
        self.assertEqual(sorted(events(d.decode())[0]["SUMMARY"] for _, _, d in files.values()),
                         ["Call Bob", "Dentist", "Train home"])

    def test_every_file_appears_whole_under_its_name(self):
        trace = os.path.join(os.path.dirname(self.vdir), "trace")
        env = {"TZ": "Europe/Berlin", "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        run = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=open,openat,creat,rename,renameat,renameat2",
                              os.environ["VARNOLIK_CLI"], "-C", self.dir.path, "export", "--vdir", self.vdir],
                             capture_output=True, env=env, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(trace) as f:
            calls = [line for line in f if self.vdir in line]
        created = [re.search(r'"([^"]+)"', line).group(1) for line in calls if "O_CREAT" in line]
        renamed = [re.findall(r'"([^"]+)"', line) for line in calls if "rename" in line]
        self.assertEqual(len(created), 3)
        for path in created:
            self.assertFalse(path.endswith(".ics"), path)
        self.assertEqual(sorted(os.path.basename(new) for _, new in renamed), sorted(os.listdir(self.vdir)))

    def test_unchanged_events_are_not_rewritten_and_changes_keep_the_name(self):
        self.export()
        before = snapshot(self.vdir)
        err = self.export()
        self.assertIn("0 written, 3 unchanged, 0 removed", err)
        self.assertEqual(snapshot(self.vdir), before)

        changed = dict(self.slots)
        changed[(15, 5)] = "Call Bob again"
        del changed[(20, 22)]
        changed[(21, 1)] = "New"
        self.dir.write_month(1988, 1, changed)
        err = self.export()
        self.assertIn("2 written, 1 unchanged, 1 removed", err)
        after = snapshot(self.vdir)
        dentist = [n for n, (_, _, d) in before.items() if b"SUMMARY:Dentist" in d][0]
        call = [n for n, (_, _, d) in before.items() if b"SUMMARY:Call Bob" in d][0]
        train = [n for n, (_, _, d) in before.items() if b"SUMMARY:Train home" in d][0]
        self.assertEqual(after[dentist], before[dentist])
        self.assertIn(b"SUMMARY:Call Bob again", after[call][2])
        self.assertNotIn(train, after)
        self.assertEqual(len(after), 3)

    def test_a_file_with_a_second_hard_link_is_replaced_and_the_break_reported(self):
        self.export()
        call = [n for n, (_, _, d) in snapshot(self.vdir).items() if b"SUMMARY:Call Bob" in d][0]
        elsewhere = os.path.join(os.path.dirname(self.vdir), "elsewhere.ics")
        os.link(os.path.join(self.vdir, call), elsewhere)
        with open(elsewhere, "rb") as f:
            old = f.read()
        changed = dict(self.slots)
        changed[(15, 5)] = "Call Bob again"
        self.dir.write_month(1988, 1, changed)
        err = self.export()
        self.assertIn(f"varnolik-cli: {os.path.join(self.vdir, call)} had a second hard link, which keeps the old event\n",
                      err)
        self.assertIn("1 written, 2 unchanged, 0 removed", err)
        with open(os.path.join(self.vdir, call), "rb") as f:
            self.assertIn(b"SUMMARY:Call Bob again", f.read())
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(os.stat(os.path.join(self.vdir, call)).st_nlink, 1)

    def test_files_it_did_not_write_are_left_alone(self):
        os.mkdir(self.vdir)
        foreign = {
            "meeting@example.com.ics": b"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:meeting@example.com\r\n"
                                       b"END:VEVENT\r\nEND:VCALENDAR\r\n",
            "notes.txt": b"mine",
            # Another data directory's event: its id is not ours.
            "varnolik-0000-19880115T0800.ics": b"UID:varnolik-0000-19880115T0800\r\n",
        }
        for name, data in foreign.items():
            with open(os.path.join(self.vdir, name), "wb") as f:
                f.write(data)
        before = snapshot(self.vdir)
        self.export()
        self.dir.write_month(1988, 1, {})
        self.assertIn("0 written, 0 unchanged, 3 removed", self.export())
        self.assertEqual(snapshot(self.vdir), before)

    def test_an_event_a_syncer_filed_under_another_name_keeps_that_name(self):
        self.export()
        files = snapshot(self.vdir)
        name = sorted(files)[0]
        os.rename(os.path.join(self.vdir, name), os.path.join(self.vdir, "from-server.ics"))
        self.assertIn("0 written, 3 unchanged", self.export())
        self.assertNotIn(name, os.listdir(self.vdir))
        self.dir.write_month(1988, 1, {k: v + "!" for k, v in self.slots.items()})
        self.assertIn("3 written", self.export())
        self.assertEqual(len(os.listdir(self.vdir)), 3)
        with open(os.path.join(self.vdir, "from-server.ics"), "rb") as f:
            self.assertIn(b"!", f.read())

    def test_a_month_that_cannot_be_read_keeps_its_files(self):
        self.export()
        before = snapshot(self.vdir)
        os.remove(self.dir.join("Jan88apt.dat"))
        os.mkdir(self.dir.join("Jan88apt.dat"))
        err = self.export(status=3)
        self.assertIn("Jan88apt.dat cannot be read", err)
        self.assertIn("0 removed", err)
        self.assertEqual(snapshot(self.vdir), before)

    def test_a_range_removes_only_within_it(self):
        self.dir.write_month(1988, 2, {(1, 1): "February"})
        self.export()
        self.dir.write_month(1988, 1, {})
        self.assertIn("0 written, 1 unchanged, 0 removed", self.export("--from", "1988-02-01"))
        self.assertEqual(len(os.listdir(self.vdir)), 4)
        self.assertIn("0 written, 0 unchanged, 3 removed", self.export("--to", "1988-01-31"))
        self.assertEqual(len(os.listdir(self.vdir)), 1)


if __name__ == "__main__":
    unittest.main()
