"""An override with RANGE=THISANDFUTURE moves its occurrence and every later one of the series,
with its text, as khal lists them from a vdir holding the same small file (ics/)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from cli_support import run_cli, write_khal_config

HERE = os.path.dirname(os.path.abspath(__file__))
ZONE = "Europe/Berlin"

# The weekly meeting goes to the afternoons from its third Monday on.
EXPECTED = [("2026-01-05 10:00", "Team meeting"), ("2026-01-12 10:00", "Team meeting"),
            ("2026-01-19 14:00", "Team meeting (afternoons)"), ("2026-01-26 14:00", "Team meeting (afternoons)"),
            ("2026-02-02 14:00", "Team meeting (afternoons)")]


class ThisAndFutureTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="varnolik-ranges-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.path = os.path.join(HERE, "ics", "this_and_future.ics")

    def test_khal_and_import_move_the_same_occurrences(self):
        if shutil.which("khal") is None:
            self.fail("khal is not installed (Debian package khal)")
        vdir = os.path.join(self.work, "vdir")
        os.mkdir(vdir)
        shutil.copy(self.path, vdir)
        config = write_khal_config(os.path.join(self.work, "khal.conf"), vdir, ZONE)
        env = dict(os.environ, TZ=ZONE, HOME=self.work, XDG_CONFIG_HOME=self.work, XDG_DATA_HOME=self.work)
        run = subprocess.run(["khal", "-c", config, "list", "--format", "{start}|{title}", "--day-format", "",
                              "2026-01-01", "60d"], capture_output=True, env=env, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        khal = [tuple(line.split("|", 1)) for line in run.stdout.decode("utf-8").splitlines() if line]
        self.assertEqual(khal, EXPECTED)

        data = tempfile.mkdtemp(dir=self.work)
        run = run_cli(["import", "--from", "2026-01-01", "--to", "2026-02-28", self.path], data, tz=ZONE)
        self.assertEqual((run.returncode, run.stderr.decode()),
                         (0, "imported 5, unchanged 0, changed 0, not imported 0\n"))
        listed = run_cli(["list", "--json", "--from", "2026-01-01", "--days", "60"], data, tz=ZONE)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        ours = [(f"{e['date']} {e['time']}", e["text"]) for e in json.loads(listed.stdout)]
        self.assertEqual(ours, EXPECTED)


if __name__ == "__main__":
    unittest.main()
