"""The UID store an import writes after its months: a run whose placements could not all reach
.varnolik.uids says so and ends with status 1, since every later update of those events would land
beside its old copy. A large import's placements wait in an unnamed temporary file until the store
is written; a read of that file that fails is such a run."""

import datetime
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from cli_support import CLI, DataDir


def many_events():
    """Enough events that their placements do not stay in memory: one in each half-hour of 600
    days."""
    events = []
    for n in range(600 * 22):
        day = datetime.date(2026, 1, 1) + datetime.timedelta(days=n // 22)
        start = f"{day:%Y%m%d}T{8 + n % 22 // 2:02d}{n % 2 * 30:02d}00Z"
        events.append(f"BEGIN:VEVENT\r\nUID:event-{n}@test\r\nDTSTAMP:20260101T000000Z\r\n"
                      f"DTSTART:{start}\r\nDURATION:PT30M\r\nSUMMARY:Event {n}\r\nEND:VEVENT\r\n")
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + "".join(events)
            + "END:VCALENDAR\r\n")


class UidStoreReadBackTest(unittest.TestCase):
    def setUp(self):
        if not CLI:
            self.skipTest("VARNOLIK_CLI is not set (run through ctest)")
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        self.tmp = tempfile.mkdtemp(prefix="varnolik-tmpdir-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.ics = os.path.join(self.tmp, "events.ics")
        with open(self.ics, "w", newline="") as f:
            f.write(many_events())

    def traced_import(self, inject=None):
        """An import into a new data directory under strace: its run and the trace's lines."""
        data = DataDir(self).path
        trace = os.path.join(self.tmp, "trace")
        command = ["strace", "-qq", "-o", trace, "-e", "trace=openat,pread64"]
        if inject:
            command += ["-e", inject]
        # LeakSanitizer cannot work under a tracer.
        env = {**os.environ, "TZ": "UTC", "TMPDIR": self.tmp,
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        run = subprocess.run(command + [CLI, "-C", data, "import", self.ics], capture_output=True, text=True,
                             env=env, timeout=120)
        with open(trace) as f:
            return data, run, f.read().splitlines()

    def test_a_failed_read_of_the_placements_kept_aside_is_an_error(self):
        data, run, lines = self.traced_import()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.exists(os.path.join(data, ".varnolik.uids")))
        # The placements' file, and the first read of it among the run's preads.
        made = [m.group(1) for m in map(re.compile(r".*O_TMPFILE.*= (\d+)$").match, lines) if m]
        self.assertEqual(len(made), 1, lines)
        preads = [line for line in lines if line.startswith("pread64(")]
        first = next(i for i, line in enumerate(preads) if line.startswith("pread64(" + made[0] + ","))

        data, run, lines = self.traced_import(f"inject=pread64:error=EIO:when={first + 1}")
        injected = [line for line in lines if "(INJECTED)" in line]
        self.assertEqual(len(injected), 1, lines)
        self.assertTrue(injected[0].startswith("pread64(" + made[0] + ","), injected)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("varnolik-cli: Cannot save .varnolik.uids: its records cannot be read back from "
                      + self.tmp + ": Input/output error", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(data, ".varnolik.uids")))


if __name__ == "__main__":
    unittest.main()
