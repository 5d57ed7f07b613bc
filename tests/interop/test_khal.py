"""khal reads an exported vdir: `khal list` shows every event at the same local time with the
same text, in the exporting zone and, shifted, in another."""

import os
import shutil
import subprocess
import tempfile
import unittest
from datetime import datetime
from zoneinfo import ZoneInfo

from cli_support import DataDir, run_cli, sample_expected, write_khal_config, write_sample


class KhalTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("khal") is None:
            self.fail("khal is not installed (Debian package khal)")
        self.dir = DataDir(self)
        write_sample(self.dir)
        self.work = tempfile.mkdtemp(prefix="varnolik-khal-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.vdir = os.path.join(self.work, "calendar")
        run = run_cli(["export", "--vdir", self.vdir], self.dir.path, tz="Europe/Berlin")
        self.assertEqual(run.returncode, 0, run.stderr)

    def khal_list(self, zone):
        config = os.path.join(self.work, f"config-{zone.replace('/', '-')}")
        write_khal_config(config, self.vdir, zone)
        env = dict(os.environ, TZ=zone, HOME=self.work, XDG_CONFIG_HOME=self.work, XDG_DATA_HOME=self.work)
        run = subprocess.run(["khal", "-c", config, "list", "--format", "{start}|{title}", "--day-format", "",
                              "1988-01-01", "16000d"], capture_output=True, env=env, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        return [tuple(line.split("|", 1)) for line in run.stdout.decode("utf-8").splitlines() if line]

    def test_every_event_at_its_time_with_its_text(self):
        self.assertEqual(self.khal_list("Europe/Berlin"), sample_expected())

    def test_another_zone_sees_the_same_moments(self):
        berlin, chicago = ZoneInfo("Europe/Berlin"), ZoneInfo("America/Chicago")
        shifted = sorted((datetime.strptime(start, "%Y-%m-%d %H:%M").replace(tzinfo=berlin).astimezone(chicago)
                          .strftime("%Y-%m-%d %H:%M"), text) for start, text in sample_expected())
        self.assertEqual(self.khal_list("America/Chicago"), shifted)


if __name__ == "__main__":
    unittest.main()
