"""calcurse imports an export (`calcurse -i`) and `calcurse -Q` shows every appointment at the
same local time with the same text; a calcurse in another zone shows the same moments."""

import os
import shutil
import subprocess
import tempfile
import unittest
from datetime import datetime
from zoneinfo import ZoneInfo

from cli_support import DataDir, run_cli, sample_expected, write_sample


class CalcurseTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("calcurse") is None:
            self.fail("calcurse is not installed (Debian package calcurse)")
        self.dir = DataDir(self)
        write_sample(self.dir)
        self.work = tempfile.mkdtemp(prefix="varnolik-calcurse-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def calcurse_shows(self, export_args, zone):
        ics = os.path.join(self.work, "export.ics")
        run = run_cli(["export", "-o", ics] + export_args, self.dir.path, tz="Europe/Berlin")
        self.assertEqual(run.returncode, 0, run.stderr)
        home = tempfile.mkdtemp(dir=self.work)
        env = dict(os.environ, TZ=zone, HOME=home)
        common = ["calcurse", "-D", home, "-C", home]
        run = subprocess.run(common + ["-i", ics], capture_output=True, env=env, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(b"0 skipped", run.stdout)
        run = subprocess.run(common + ["-Q", "--from", "01/01/1988", "--to", "12/31/2026",
                                       "--format-apt", "%(start:%Y-%m-%d %H:%M)|%m\\n"],
                             capture_output=True, env=env, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return sorted(tuple(line.split("|", 1)) for line in run.stdout.decode("utf-8").splitlines() if "|" in line)

    def test_zoned_export_in_the_same_zone(self):
        self.assertEqual(self.calcurse_shows([], "Europe/Berlin"), sample_expected())

    def test_zoned_export_in_another_zone(self):
        berlin, chicago = ZoneInfo("Europe/Berlin"), ZoneInfo("America/Chicago")
        shifted = sorted((datetime.strptime(start, "%Y-%m-%d %H:%M").replace(tzinfo=berlin).astimezone(chicago)
                          .strftime("%Y-%m-%d %H:%M"), text) for start, text in sample_expected())
        self.assertEqual(self.calcurse_shows([], "America/Chicago"), shifted)

    def test_floating_export_stays_at_the_wall_clock_time(self):
        self.assertEqual(self.calcurse_shows(["--floating"], "America/Chicago"), sample_expected())


if __name__ == "__main__":
    unittest.main()
