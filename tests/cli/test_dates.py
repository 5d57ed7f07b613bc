"""Dates as khal and calcurse users type them, wherever a date is taken: today, tomorrow,
yesterday, +3d, -1w (as --from=-1w), a weekday's name (today on that weekday, else its next
date), besides YYYY-MM-DD; anything else is a usage error that says what is taken."""

import json
import unittest

from cli_support import DataDir, faketime_env, run_cli

# Tuesday 5 January 2027, at noon.
NOW = "2027-01-05 12:00:00"


class DatesTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)
        for year, month, days in ((2026, 12, 31), (2027, 1, 31)):
            self.dir.write_month(year, month, {(day, 1): f"{year:04d}-{month:02d}-{day:02d}"
                                               for day in range(1, days + 1)})

    def day_of(self, args):
        run = run_cli(args + ["--days", "1", "--json"], self.dir.path,
                      env_extra=faketime_env(NOW, real_monotonic=True))
        self.assertEqual(run.returncode, 0, run.stderr)
        return [entry["text"] for entry in json.loads(run.stdout)]

    def test_each_form_names_its_day(self):
        cases = [("today", "2027-01-05"), ("TODAY", "2027-01-05"), ("tomorrow", "2027-01-06"),
                 ("yesterday", "2027-01-04"), ("+3d", "2027-01-08"), ("-1w", "2026-12-29"), ("+0d", "2027-01-05"),
                 ("+2w", "2027-01-19"), ("tuesday", "2027-01-05"), ("Tue", "2027-01-05"), ("wednesday", "2027-01-06"),
                 ("mon", "2027-01-11"), ("sunday", "2027-01-10"), ("2027-01-20", "2027-01-20")]
        for word, day in cases:
            with self.subTest(word=word):
                self.assertEqual(self.day_of(["list", f"--from={word}"]), [day])

    def test_every_date_option_takes_them(self):
        env = faketime_env(NOW, real_monotonic=True)
        found = run_cli(["search", "--from=-1w", "--to", "yesterday", "2027"], self.dir.path, env_extra=env)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual([line.split()[0] for line in found.stdout.decode().splitlines()],
                         [f"2027-01-0{day}" for day in range(1, 5)])
        exported = run_cli(["export", "--from", "today", "--to", "+1d"], self.dir.path, env_extra=env)
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(exported.stdout.count(b"BEGIN:VEVENT"), 2)

    def test_anything_else_is_a_usage_error(self):
        for word in ("mo", "+3", "3d", "+3m", "next week", "2027-02-30", "+9999999d"):
            with self.subTest(word=word):
                run = run_cli(["list", f"--from={word}"], self.dir.path, env_extra=faketime_env(NOW, real_monotonic=True))
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stderr.decode().splitlines()[0],
                                 "varnolik-cli: --from takes a date of the years 1 to 9999: YYYY-MM-DD, today, "
                                 f"tomorrow, yesterday, +3d, -1w or a weekday, not {word}")


if __name__ == "__main__":
    unittest.main()
