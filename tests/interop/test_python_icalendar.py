"""Debian's python3-icalendar parses every kind of export, finds each event at its local time
with its text, and the VTIMEZONE written, read by python3-icalendar itself, gives the zone's
own offset at every event."""

import os
import shutil
import tempfile
import unittest
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

import icalendar

from cli_support import DataDir, run_cli, sample_expected, write_sample


def local_rows(calendar, zone=None):
    rows = []
    for event in calendar.walk("VEVENT"):
        start = event["DTSTART"].dt
        if start.tzinfo is not None and zone is not None:
            start = start.astimezone(ZoneInfo(zone)).replace(tzinfo=None)
        rows.append((start.strftime("%Y-%m-%d %H:%M"), str(event["SUMMARY"])))
        assert event["DURATION"].dt == timedelta(minutes=30)
    return sorted(rows)


class PythonIcalendarTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)
        write_sample(self.dir)

    def export(self, args, zone):
        run = run_cli(["export"] + args, self.dir.path, tz=zone)
        self.assertEqual(run.returncode, 0, run.stderr)
        return icalendar.Calendar.from_ical(run.stdout)

    def check_zone_component(self, calendar, zone):
        """The VTIMEZONE alone, through python3-icalendar's own reading of it."""
        zones = calendar.walk("VTIMEZONE")
        self.assertEqual(len(zones), 1)
        self.assertEqual(str(zones[0]["TZID"]), zone)
        written = zones[0].to_tz()
        system = ZoneInfo(zone)
        for event in calendar.walk("VEVENT"):
            naive = event["DTSTART"].dt.replace(tzinfo=None)
            self.assertEqual(written.localize(naive).utcoffset(), naive.replace(tzinfo=system).utcoffset(),
                             f"{zone} at {naive}")

    def test_zoned_exports(self):
        for zone in ("Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu"):
            with self.subTest(zone=zone):
                calendar = self.export([], zone)
                self.assertEqual(local_rows(calendar, zone), sample_expected())
                self.check_zone_component(calendar, zone)

    def test_floating_and_utc_exports(self):
        self.assertEqual(local_rows(self.export(["--floating"], "Europe/Berlin")), sample_expected())
        calendar = self.export([], "CET-1CEST,M3.5.0,M10.5.0/3")
        self.assertFalse(calendar.walk("VTIMEZONE"))
        for event in calendar.walk("VEVENT"):
            self.assertEqual(event["DTSTART"].dt.utcoffset(), timedelta(0))
        self.assertEqual(local_rows(calendar, "Europe/Berlin"), sample_expected())

    def test_every_vdir_file(self):
        vdir = tempfile.mkdtemp(prefix="varnolik-vdir-")
        self.addCleanup(shutil.rmtree, vdir, True)
        run = run_cli(["export", "--vdir", vdir], self.dir.path, tz="Europe/Berlin")
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = []
        for name in sorted(os.listdir(vdir)):
            with open(os.path.join(vdir, name), "rb") as f:
                calendar = icalendar.Calendar.from_ical(f.read())
            self.check_zone_component(calendar, "Europe/Berlin")
            rows += local_rows(calendar, "Europe/Berlin")
        self.assertEqual(sorted(rows), sample_expected())


if __name__ == "__main__":
    unittest.main()
