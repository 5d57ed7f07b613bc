"""A sync held in the middle of its own writes to the vdir while another program writes there:
the stamps the run keeps must not hide that program's file from the next run."""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from held_sync import sync_held_at_first_rename  # noqa: E402
from varnolik_files import month_file_name, read_month  # noqa: E402
from varnolik_files import month_bytes as month_file  # noqa: E402

CLI = os.environ.get("VARNOLIK_CLI", "")


def event(uid, start, summary):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//test//EN\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:19880101T000000Z\r\nDTSTART:{start}\r\nDURATION:PT30M\r\n"
            f"SUMMARY:{summary}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


class SyncMeanwhileTest(unittest.TestCase):
    def setUp(self):
        if not os.access(CLI, os.X_OK):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        root = tempfile.mkdtemp(prefix="varnolik-meanwhile-")
        self.addCleanup(shutil.rmtree, root)
        self.data, self.vdir = os.path.join(root, "data"), os.path.join(root, "vdir")
        os.mkdir(self.data)
        os.mkdir(self.vdir)
        self.month = os.path.join(self.data, "Jan88apt.dat")

    def sync(self):
        return subprocess.run([CLI, "-C", self.data, "sync", "--vdir", self.vdir], capture_output=True,
                              text=True, timeout=60, env={**os.environ, "TZ": "UTC"})

    def sync_held_at_first_rename(self, meanwhile):
        return sync_held_at_first_rename(CLI, self.data, self.vdir, meanwhile, 1.5)

    def test_a_file_added_while_the_run_writes_the_vdir_is_taken_in_by_the_next_run(self):
        with open(self.month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        self.assertEqual(self.sync().returncode, 0)
        time.sleep(0.1)
        self.assertEqual(self.sync().stderr, "synced: nothing to change\n")
        # Typed in the calendar: the run goes over January alone and rewrites the event's file.
        # It is held at that file's rename, and meanwhile the phone's syncer renames an event in.
        with open(self.month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist at 9"}))
        time.sleep(0.1)

        def phone_meanwhile():
            time.sleep(0.7)
            with open(os.path.join(self.vdir, ".phone-3.tmp"), "w", newline="") as f:
                f.write(event("phone-3", "19880120T120000", "Call Ann"))
            os.rename(os.path.join(self.vdir, ".phone-3.tmp"), os.path.join(self.vdir, "phone-3.ics"))

        held = self.sync_held_at_first_rename(phone_meanwhile)
        self.assertEqual(held.returncode, 0, held.stderr)
        self.assertIn("Dentist at 9: changed in the calendar: changed in the vdir", held.stderr)
        again = self.sync()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(read_month(self.month), {(15, 1): "Dentist at 9", (20, 9): "Call Ann"})
        self.assertEqual(self.sync().stderr, "synced: nothing to change\n")

    def test_a_first_sync_into_more_months_than_files_may_be_open_at_once(self):
        # The month files' write locks are open files: a run holds no more of them at once than
        # an ordinary limit on open files allows, however many months it writes.
        for n in range(300):
            year, month = 1988 + n // 12, n % 12 + 1
            with open(os.path.join(self.vdir, f"phone-{n}.ics"), "w", newline="") as f:
                f.write(event(f"phone-{n}", f"{year}{month:02d}15T090000", f"Visit {n}"))

        def few_open_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))

        done = subprocess.run([CLI, "-C", self.data, "sync", "--vdir", self.vdir], capture_output=True,
                              text=True, timeout=120, env={**os.environ, "TZ": "UTC"},
                              preexec_fn=few_open_files)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertEqual(read_month(os.path.join(self.data, month_file_name(2012, 12))), {(15, 3): "Visit 299"})


if __name__ == "__main__":
    unittest.main()
