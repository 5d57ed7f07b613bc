"""Out and back in: month files holding every code page 437 byte from 32 to 255 in their texts,
exported and imported into an empty data directory, come back byte for byte, through one
iCalendar file and through a vdir, in a zone with summer time and in one without a name."""

import glob
import os
import unittest

from cli_support import DataDir, month_bytes, month_file_name, run_cli


def every_byte_slots():
    """The bytes 32..255 in order, 32 to a slot, over the first days of the month; one text
    starting with a blank and one ending just before the slot is full."""
    text = bytes(range(32, 256))
    slots = {}
    for n in range(0, len(text), 32):
        slots[(n // 32 + 1, n // 32 % 22 + 1)] = text[n:n + 32]
    slots[(20, 3)] = b"  two blanks first"
    slots[(20, 4)] = b"x" * 31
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


if __name__ == "__main__":
    unittest.main()
