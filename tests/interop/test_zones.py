"""Times in the zones of a file come in where khal, calcurse and python3-icalendar put them: a
zone whose observances begin after the event, a time in the spring night's gap. Each case is a
small file in ics/, imported and listed in one zone, and read by each peer in the same zone."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from datetime import datetime
from zoneinfo import ZoneInfo

import icalendar

from cli_support import run_cli, write_khal_config, write_month

HERE = os.path.dirname(os.path.abspath(__file__))

# (fixture, zone it is read in, the peers that agree, the (start, text) rows every one shows)
CASES = [
    ("begins_later.ics", "America/New_York", ("khal", "calcurse", "python"),
     [("2005-07-15 10:00", "Board meeting")]),
    # 2:30 on the spring night does not exist in Berlin: the offset before the gap holds, so it
    # is 3:30 summer time, 21:30 the evening before in New York.
    ("spring_gap.ics", "America/New_York", ("khal", "calcurse", "python"),
     [("2026-03-28 21:30", "Night shift")]),
    # Read in its own zone, the time stands as it is written; the peers move it to 3:30.
    ("spring_gap.ics", "Europe/Berlin", (), [("2026-03-29 02:30", "Night shift")]),
]


class ZonesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="varnolik-zones-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def env(self, zone):
        return dict(os.environ, TZ=zone, HOME=self.work, XDG_CONFIG_HOME=self.work, XDG_DATA_HOME=self.work)

    def ours(self, path, zone, days):
        data = tempfile.mkdtemp(dir=self.work)
        run = run_cli(["import", path], data, tz=zone)
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = []
        for day in days:
            listed = run_cli(["list", "--json", "--from", day, "--days", "1"], data, tz=zone)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            for entry in json.loads(listed.stdout):
                text = entry["text"]
                # An exact time written before the text is part of the start, not of the text.
                if entry["time"] is not None and text.startswith(entry["time"].lstrip("0") + " "):
                    text = text.split(" ", 1)[1]
                rows.append((f"{entry['date']} {entry['time']}", text))
        return sorted(rows)

    def khal(self, path, zone):
        if shutil.which("khal") is None:
            self.fail("khal is not installed (Debian package khal)")
        config = write_khal_config(os.path.join(self.work, "khal.conf"), os.path.join(self.work, "vdir"), zone)
        run = subprocess.run(["khal", "-c", config, "printics", "--format", "{start}|{title}", path],
                             capture_output=True, env=self.env(zone), timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.decode("utf-8").splitlines()[1:]  # after "N events found in ..."
        return sorted(tuple(line.split("|", 1)) for line in lines if line)

    def calcurse(self, path, zone):
        if shutil.which("calcurse") is None:
            self.fail("calcurse is not installed (Debian package calcurse)")
        home = tempfile.mkdtemp(dir=self.work)
        common = ["calcurse", "-D", home, "-C", home]
        run = subprocess.run(common + ["-i", path], capture_output=True, env=self.env(zone), timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        run = subprocess.run(common + ["-Q", "--from", "01/01/1900", "--to", "12/31/2099", "--format-apt",
                                       "%(start:%Y-%m-%d %H:%M)|%m\\n"],
                             capture_output=True, env=self.env(zone), timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.decode("utf-8").splitlines()
        return sorted(tuple(line.split("|", 1)) for line in lines if "|" in line)

    def python(self, path, zone):
        with open(path, "rb") as f:
            calendar = icalendar.Calendar.from_ical(f.read())
        rows = []
        for event in calendar.walk("VEVENT"):
            start = event["DTSTART"].dt
            if isinstance(start, datetime) and start.tzinfo is not None:
                start = start.astimezone(ZoneInfo(zone))
            rows.append((start.strftime("%Y-%m-%d %H:%M"), str(event["SUMMARY"])))
        return sorted(rows)

    def test_each_file_comes_in_where_the_peers_put_it(self):
        for fixture, zone, peers, expected in CASES:
            path = os.path.join(HERE, "ics", fixture)
            days = sorted({start.split(" ")[0] for start, _ in expected})
            with self.subTest(fixture=fixture, reader="varnolik-cli"):
                self.assertEqual(self.ours(path, zone, days), expected)
            for peer in peers:
                with self.subTest(fixture=fixture, reader=peer):
                    self.assertEqual(getattr(self, peer)(path, zone), expected)

    def test_an_appointment_on_samoas_skipped_day_stays_on_it_through_export_and_import(self):
        # Samoa went from 29 December 2011 straight to the 31st; an appointment typed on the
        # 30th is exported at a time that day does not have.
        zone = "Pacific/Apia"
        data = tempfile.mkdtemp(dir=self.work)
        write_month(data, "Dec2011apt.dat", [(29, 5, "Before the jump"), (30, 5, "Skipped day")])
        exported = run_cli(["export"], data, tz=zone)
        self.assertEqual(exported.returncode, 0, exported.stderr)
        path = os.path.join(self.work, "samoa.ics")
        with open(path, "wb") as f:
            f.write(exported.stdout)
        self.assertEqual(self.ours(path, zone, ["2011-12-29", "2011-12-30", "2011-12-31"]),
                         [("2011-12-29 10:00", "Before the jump"), ("2011-12-30 10:00", "Skipped day")])


if __name__ == "__main__":
    unittest.main()
