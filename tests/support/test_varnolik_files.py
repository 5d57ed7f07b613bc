"""The tests' own reading of the data files and the clock, against bytes written out by hand:
every other Python test and the benchmarks take the formats from this module, so a slip here
would pass unseen wherever the program made the same slip."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import varnolik_files as vf  # noqa: E402


class FileFormatTest(unittest.TestCase):
    def test_month_file_names(self):
        cases = [((1900, 1), "Jan00apt.dat"), ((1988, 9), "Sep88apt.dat"), ((1999, 12), "Dec99apt.dat"),
                 ((2000, 1), "Jan2000apt.dat"), ((1899, 12), "Dec1899apt.dat"), ((2026, 3), "Mar2026apt.dat"),
                 ((9999, 12), "Dec9999apt.dat")]
        for (year, month), name in cases:
            with self.subTest(year=year, month=month):
                self.assertEqual(vf.month_file_name(year, month), name)

    def test_month_bytes_by_hand(self):
        # The 2nd at 6:30 is slot 44 (0x2c), the 12th at 8:00 slot 243, the 31st at 6:30 slot 682 (0x2aa).
        first = b"\x2c\x00" + b"Dentist" + b" " * 25
        second = b"\xf3\x00" + b"\xc9\xcd\xbb" + b" " * 29
        last = b"\xaa\x02" + b"X" * 32
        slots = {(31, 22): "X" * 40, (12, 1): b"\xc9\xcd\xbb", 44: "Dentist"}
        self.assertEqual(vf.month_bytes(slots), first + second + last, "a mapping comes out in slot order")
        self.assertEqual(vf.month_bytes([(682, "X" * 32), ((2, 22), "Dentist")]), last + first,
                         "a sequence comes out as given")
        self.assertEqual(vf.parse_month(first + second), [(44, first[2:]), (243, second[2:])])
        self.assertEqual(vf.month_texts(first + second), {(2, 22): "Dentist", (12, 1): "╔═╗"})
        with self.assertRaises(ValueError):
            vf.parse_month(first + second[:10])

    def test_note_pad_bytes_by_hand(self):
        # Page 2, row 3 is line 18; page 4, row 15 the last, line 60.
        lines = {(4, 15): "end", (2, 3): "Call the bank"}
        data = b"\x12\x00" + b"Call the bank" + b" " * 57 + b"\x3c\x00" + b"end" + b" " * 67
        self.assertEqual(vf.note_pad_bytes(lines), data)
        self.assertEqual(vf.parse_note_pad(data), [(18, data[2:72]), (60, data[74:])])

    def test_slot_times(self):
        for half_hour, start in [(1, (8, 0)), (2, (8, 30)), (11, (13, 0)), (22, (18, 30))]:
            with self.subTest(half_hour=half_hour):
                self.assertEqual(vf.slot_start(half_hour), start)
                self.assertEqual(vf.half_hour_of(*start), half_hour)
        self.assertEqual(vf.day_and_half_hour(vf.slot_number(31, 22)), (31, 22))


class ClockTest(unittest.TestCase):
    def test_a_program_run_at_a_given_moment_sees_it(self):
        cases = [("1988-09-28", "1988-09-28 12:00"), ("2000-02-29 23:59:00", "2000-02-29 23:59")]
        for today, shown in cases:
            with self.subTest(today=today):
                env = {**os.environ, "TZ": "UTC", **vf.faketime_env(today)}
                run = subprocess.run(["date", "+%Y-%m-%d %H:%M"], env=env, capture_output=True, text=True)
                self.assertEqual(run.stdout.strip(), shown, run.stderr)


if __name__ == "__main__":
    unittest.main()
