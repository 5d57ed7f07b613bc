"""Out and back in: month files holding every code page 437 byte from 32 to 255 in their texts,
exported and imported into an empty data directory, come back byte for byte, through one
iCalendar file and through a vdir, in a zone with summer time and in one without a name."""

import glob
import os
import unittest

from cli_support import DataDir, month_bytes, month_file_name, run_cli


def every_byte_slots():
    """The bytes 32..255 in order, 32 to a slot, over the first days of the month; one text
    starting with a blank, one ending just before the slot is full, and one of blanks only."""
    text = bytes(range(32, 256))
    slots = {}
    for n in range(0, len(text), 32):
        slots[(n // 32 + 1, n // 32 % 22 + 1)] = text[n:n + 32]
    slots[(20, 3)] = b"  two blanks first"
    slots[(20, 4)] = b"x" * 31
    slots[(20, 5)] = b" " * 32
    return slots


MONTHS = {(1988, 3): every_byte_slots(), (2026, 10): every_byte_slots(), (9999, 12): {(31, 22): b"Last"}}


class RoundTripTest(unittest.TestCase):
    def setUp(self):
        self.source = DataDir(self)
        for (year, month), slots in MONTHS.items():
            self.source.write_month(year, month, slots)

    def assert_same_months(self, target):
        for (year, month), slots in MONTHS.items():
            name = month_file_name(year, month)
            with open(target.join(name), "rb") as f:
                self.assertEqual(f.read(), month_bytes(slots), name)

    def test_through_one_file(self):
        for tz in ("Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"):
            with self.subTest(tz=tz):
                target = DataDir(self)
                exported = run_cli(["export", "-o", target.join("all.ics")], self.source.path, tz=tz)
                self.assertEqual(exported.returncode, 0, exported.stderr)
                imported = run_cli(["import", target.join("all.ics")], target.path, tz=tz)
                self.assertEqual(imported.returncode, 0, imported.stderr)
                self.assert_same_months(target)

    def test_through_a_vdir(self):
        target = DataDir(self)
        vdir = target.join("vdir")
        exported = run_cli(["export", "--vdir", vdir], self.source.path)
        self.assertEqual(exported.returncode, 0, exported.stderr)
        files = sorted(glob.glob(os.path.join(vdir, "*.ics")))
        self.assertEqual(len(files), sum(len(slots) for slots in MONTHS.values()))
        imported = run_cli(["import", *files], target.path)
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.assert_same_months(target)


# Events from another program, as import places them: in their own half-hour, with the start
# before the text when it is off the half-hour or outside the day panel, "All day " for a day.
PEER_EVENTS = """BEGIN:VCALENDAR\r
VERSION:2.0\r
PRODID:-//peer//EN\r
BEGIN:VEVENT\r
UID:dinner\r
DTSTAMP:20260101T000000Z\r
DTSTART:20270105T193000\r
DURATION:PT2H\r
SUMMARY:Dinner with Ann\r
END:VEVENT\r
BEGIN:VEVENT\r
UID:run\r
DTSTAMP:20260101T000000Z\r
DTSTART:20270105T070000\r
SUMMARY:Early run\r
END:VEVENT\r
BEGIN:VEVENT\r
UID:call\r
DTSTAMP:20260101T000000Z\r
DTSTART:20270105T141500\r
SUMMARY:call\r
END:VEVENT\r
BEGIN:VEVENT\r
UID:standup\r
DTSTAMP:20260101T000000Z\r
DTSTART:20270105T100000\r
SUMMARY:Standup\r
END:VEVENT\r
BEGIN:VEVENT\r
UID:holiday\r
DTSTAMP:20260101T000000Z\r
DTSTART;VALUE=DATE:20270101\r
DTEND;VALUE=DATE:20270102\r
SUMMARY:Neujahr\r
END:VEVENT\r
END:VCALENDAR\r
"""


class PlacedEventsTest(unittest.TestCase):
    def test_import_export_import_changes_nothing(self):
        first = DataDir(self)
        first.write("peer.ics", PEER_EVENTS.encode())
        self.assertEqual(run_cli(["import", first.join("peer.ics")], first.path).returncode, 0)
        for how in (["-o"], ["--vdir"]):
            with self.subTest(how=how[0]):
                second = DataDir(self)
                out = second.join("out")
                exported = run_cli(["export", *how, out], first.path)
                self.assertEqual(exported.returncode, 0, exported.stderr)
                files = sorted(glob.glob(os.path.join(out, "*.ics"))) if how == ["--vdir"] else [out]
                imported = run_cli(["import", *files], second.path)
                self.assertEqual(imported.returncode, 0, imported.stderr)
                name = month_file_name(2027, 1)
                with open(first.join(name), "rb") as a, open(second.join(name), "rb") as b:
                    self.assertEqual(b.read(), a.read())


if __name__ == "__main__":
    unittest.main()
