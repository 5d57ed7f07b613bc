"""An appointment whose text begins with its start, as import writes one ("19:30 Dinner with Ann"
in the day's first free slot, "All day Neujahr"), reaches khal and calcurse at that start: an
evening event in the evening and a holiday as a whole day, by export and by sync alike."""

import os
import shutil
import subprocess
import tempfile
import unittest

from cli_support import DataDir, run_cli, write_khal_config

SLOTS = {(1, 1): "All day Neujahr", (5, 1): "7:00 Early run", (5, 2): "19:30 Dinner with Ann",
         (5, 5): "Standup", (5, 13): "2:15 call"}

# (start, title) as khal lists them: a whole day by its date alone.
EXPECTED = [("2027-01-01", "Neujahr"), ("2027-01-05 07:00", "Early run"), ("2027-01-05 10:00", "Standup"),
            ("2027-01-05 14:15", "call"), ("2027-01-05 19:30", "Dinner with Ann")]


class StartsTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)
        self.dir.write_month(2027, 1, SLOTS)
        self.work = tempfile.mkdtemp(prefix="varnolik-starts-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.env = dict(os.environ, TZ="Europe/Berlin", HOME=self.work, XDG_CONFIG_HOME=self.work,
                        XDG_DATA_HOME=self.work)

    def khal_list(self, vdir):
        if shutil.which("khal") is None:
            self.fail("khal is not installed (Debian package khal)")
        config = os.path.join(self.work, "khal-config")
        write_khal_config(config, vdir, "Europe/Berlin")
        run = subprocess.run(["khal", "-c", config, "list", "--format", "{start}|{title}", "--day-format", "",
                              "2026-12-30", "10d"], capture_output=True, env=self.env, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        return [tuple(line.split("|", 1)) for line in run.stdout.decode("utf-8").splitlines() if line]

    def test_khal_reads_an_exported_vdir_at_the_starts(self):
        vdir = os.path.join(self.work, "exported")
        run = run_cli(["export", "--vdir", vdir], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.khal_list(vdir), EXPECTED)

    def test_khal_reads_a_synced_vdir_at_the_starts_and_sync_settles(self):
        vdir = os.path.join(self.work, "synced")
        os.mkdir(vdir)
        run = run_cli(["sync", "--vdir", vdir], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.khal_list(vdir), EXPECTED)
        again = run_cli(["sync", "--vdir", vdir], self.dir.path)
        self.assertEqual((again.returncode, again.stdout + again.stderr), (0, b"synced: nothing to change\n"))

    def test_calcurse_takes_the_evening_as_an_appointment_and_the_holiday_as_an_event(self):
        if shutil.which("calcurse") is None:
            self.fail("calcurse is not installed (Debian package calcurse)")
        ics = os.path.join(self.work, "export.ics")
        run = run_cli(["export", "-o", ics], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        home = tempfile.mkdtemp(dir=self.work)
        common = ["calcurse", "-D", home, "-C", home]
        run = subprocess.run(common + ["-i", ics], capture_output=True, env=self.env, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(b"4 apps / 1 event", run.stdout)
        run = subprocess.run(common + ["-Q", "--from", "01/01/2027", "--to", "01/10/2027",
                                       "--format-apt", "%(start:%Y-%m-%d %H:%M)|%m\\n",
                                       "--format-event", "event|%m\\n"],
                             capture_output=True, env=self.env, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        shown = [tuple(line.split("|", 1)) for line in run.stdout.decode("utf-8").splitlines() if "|" in line]
        self.assertEqual(shown, [("event", "Neujahr")] + EXPECTED[1:])


if __name__ == "__main__":
    unittest.main()
