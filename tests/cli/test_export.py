"""varnolik-cli export: the iCalendar it writes (zoned, floating and UTC times, UIDs, folding,
escaping), -o put in place whole, what it reports, and memory that does not grow with the
number of months."""

import os
import re
import calendar
import shutil
import stat
import subprocess
import unittest

from cli_support import DataDir, cli_for_others, events, month_file_name, month_record, run_cli, unfolded

SAFE_UID = re.compile(r"^[A-Za-z0-9_.+-]+$")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def export_text(test, data_dir, args=(), tz="Europe/Berlin", status=0):
    run = run_cli(["export"] + list(args), data_dir, tz=tz)
    test.assertEqual(run.returncode, status, run.stderr)
    return run.stdout.decode("utf-8"), run.stderr.decode()


class ExportTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)
        self.dir.write_month(1988, 1, {(15, 1): "Dentist", (15, 5): "Call Bob, re: lunch; \\ ok",
                                       (16, 3): "   ", (31, 22): "Train home"})
        self.dir.write_month(1988, 7, {(4, 9): "Picnic"})
        self.dir.write("Jan1988apt.dat", month_record(1, "Stray"))

    def test_a_calendar_servers_take(self):
        text, _ = export_text(self, self.dir.path)
        raw = text.encode("utf-8")
        self.assertTrue(raw.endswith(b"END:VCALENDAR\r\n"))
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""), "every line ends in CRLF")
        lines = unfolded(text)
        self.assertEqual(lines[0], "BEGIN:VCALENDAR")
        self.assertEqual(sum(1 for l in lines if l.startswith("PRODID:")), 1)
        self.assertIn("VERSION:2.0", lines)
        self.assertFalse(any(l.startswith("METHOD") for l in lines))
        found = events(text)
        self.assertEqual([(e["DTSTART;TZID=Europe/Berlin"], e["SUMMARY"]) for e in found], [
            ("19880115T080000", "Dentist"),
            ("19880115T100000", "Call Bob\\, re: lunch\\; \\\\ ok"),
            # A slot in use that holds only blanks is an appointment with an empty title.
            ("19880116T090000", ""),
            ("19880131T183000", "Train home"),
            ("19880704T120000", "Picnic"),
        ])
        for e in found:
            self.assertEqual(e["DURATION"], "PT30M")
            self.assertRegex(e["DTSTAMP"], r"^\d{8}T\d{6}Z$")
            self.assertRegex(e["UID"], SAFE_UID)
        self.assertEqual(sum(1 for l in lines if l == "BEGIN:VTIMEZONE"), 1)
        self.assertIn("TZID:Europe/Berlin", lines)

    def test_a_day_the_month_does_not_have_is_reported_and_left_out(self):
        self.dir.write_month(1988, 2, {(1, 1): "Real", (30, 3): "Ghost", (31, 3): "   "})
        text, errors = export_text(self, self.dir.path, ["--from", "1988-02-01", "--to", "1988-02-29"], status=3)
        self.assertEqual([e["SUMMARY"] for e in events(text)], ["Real"])
        self.assertEqual(errors, 'varnolik-cli: 1988-02-30 9:00 "Ghost": February 1988 has no day 30; not exported\n')
        # A range that starts after the month's first day does not speak for it.
        text, errors = export_text(self, self.dir.path, ["--from", "1988-02-02", "--to", "1988-02-29"])
        self.assertEqual((events(text), errors), ([], ""))

    def test_long_text_is_folded_on_character_boundaries(self):
        self.dir.write_month(1988, 1, {(1, 1): b"\x82" * 32, (1, 2): b"\xdb\xb0" * 16})
        text, _ = export_text(self, self.dir.path, ["--to", "1988-01-01"])
        raw = text.encode("utf-8")
        for line in raw.split(b"\r\n"):
            self.assertLessEqual(len(line), 75, line)
            line.decode("utf-8")  # a character cut in two does not decode
        self.assertEqual([e["SUMMARY"] for e in events(text)], ["é" * 32, "█░" * 16])

    def test_uids_stay_and_differ_between_directories(self):
        self.assertFalse(os.path.exists(self.dir.join(".varnolik.id")))
        first = [e["UID"] for e in events(export_text(self, self.dir.path)[0])]
        self.assertTrue(os.path.exists(self.dir.join(".varnolik.id")))
        again = [e["UID"] for e in events(export_text(self, self.dir.path)[0])]
        self.assertEqual(first, again)
        self.assertEqual(len(set(first)), len(first))
        other = DataDir(self)
        other.write_month(1988, 1, {(15, 1): "Dentist"})
        theirs = events(export_text(self, other.path)[0])[0]["UID"]
        self.assertNotIn(theirs, first)
        # Nothing to export needs no id.
        empty = DataDir(self)
        export_text(self, empty.path)
        run = run_cli(["export", "--vdir", empty.join("vdir")], empty.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(os.listdir(empty.path), ["vdir"])

    def run_as_nobody(self, *args):
        if shutil.which("setpriv") is None:
            self.fail("setpriv is not installed (util-linux)")
        run = subprocess.run(NOBODY + [cli_for_others(self), "-C", self.dir.path, "export", *args],
                             capture_output=True,
                             env={"TZ": "Europe/Berlin", "LC_ALL": "C.UTF-8"}, timeout=60)
        # iCalendar's lines end in CRLF, which text mode would turn into bare line feeds.
        return subprocess.CompletedProcess(run.args, run.returncode, run.stdout.decode(), run.stderr.decode())

    def test_a_directory_that_takes_no_new_file_exports_with_uids_made_from_its_path(self):
        for name in os.listdir(self.dir.path):
            os.chmod(self.dir.join(name), 0o644)
        os.chmod(self.dir.path, 0o555)
        runs = [self.run_as_nobody(*args) for args in ((), ("--floating",))]
        for run in runs:
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stderr, "varnolik-cli: export: %s takes no new file (Permission denied), so "
                             "its .varnolik.id cannot be made: these UIDs are made from the directory's "
                             "path, and differ from those of an export once the id can be written\n"
                             % self.dir.path)
        uids = [[e["UID"] for e in events(run.stdout)] for run in runs]
        self.assertEqual(len(uids[0]), 5)
        self.assertEqual(uids[0], uids[1])
        self.assertTrue(all(re.fullmatch(r"varnolik-[0-9a-f]{32}-\d{8}T\d{4}", uid) for uid in uids[0]), uids[0])
        self.assertFalse(os.path.exists(self.dir.join(".varnolik.id")))
        os.chmod(self.dir.path, 0o755)
        written = [e["UID"] for e in events(export_text(self, self.dir.path)[0])]
        self.assertTrue(os.path.exists(self.dir.join(".varnolik.id")))
        self.assertTrue(set(written).isdisjoint(uids[0]))

    def test_an_output_directory_that_takes_no_new_file_is_named(self):
        export_text(self, self.dir.path)  # the directory's id, made while it may
        for name in os.listdir(self.dir.path):
            os.chmod(self.dir.join(name), 0o644)
        os.chmod(self.dir.path, 0o755)
        out = DataDir(self)
        os.chmod(out.path, 0o555)
        target = out.join("calendar.ics")
        run = self.run_as_nobody("-o", target)
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr, "varnolik-cli: cannot write %s: its directory %s takes no new file "
                         "(Permission denied)\n" % (target, out.path))
        self.assertEqual(os.listdir(out.path), [])

    def test_the_start_a_text_gives_is_the_events(self):
        starts = DataDir(self)
        starts.write_month(2027, 1, {(1, 1): "All day Neujahr", (5, 2): "19:30 Dinner with Ann",
                                     (5, 1): "7:00 Early run", (5, 13): "2:15 call", (5, 5): "Standup"})
        cases = {
            "Europe/Berlin": {"Neujahr": ("DTSTART;VALUE=DATE", "20270101", "P1D"),
                    "Early run": ("DTSTART;TZID=Europe/Berlin", "20270105T070000", "PT30M"),
                    "Standup": ("DTSTART;TZID=Europe/Berlin", "20270105T100000", "PT30M"),
                    "call": ("DTSTART;TZID=Europe/Berlin", "20270105T141500", "PT30M"),
                    "Dinner with Ann": ("DTSTART;TZID=Europe/Berlin", "20270105T193000", "PT30M")},
            "CET-1": {"Neujahr": ("DTSTART;VALUE=DATE", "20270101", "P1D"),
                      "Dinner with Ann": ("DTSTART", "20270105T183000Z", "PT30M")},
        }
        for tz, expected in cases.items():
            with self.subTest(tz=tz):
                text, _ = export_text(self, starts.path, tz=tz)
                found = {}
                for event in events(text):
                    start = next(name for name in event if name.startswith("DTSTART"))
                    found[event["SUMMARY"]] = (start, event[start], event["DURATION"])
                self.assertEqual({k: found[k] for k in expected}, expected)

    def test_floating_and_utc_times(self):
        floating = events(export_text(self, self.dir.path, ["--floating"])[0])
        self.assertEqual([e["DTSTART"] for e in floating][:2], ["19880115T080000", "19880115T100000"])
        text, _ = export_text(self, self.dir.path, ["--floating"])
        self.assertNotIn("VTIMEZONE", text)
        # A zone without an IANA name: UTC, converted by the zone's own rules (summer time in July).
        for tz in ("CET-1CEST,M3.5.0,M10.5.0/3", ""):
            with self.subTest(tz=tz):
                text, _ = export_text(self, self.dir.path, tz=tz)
                self.assertNotIn("VTIMEZONE", text)
                starts = [e["DTSTART"] for e in events(text)]
                expected = (["19880115T070000Z", "19880115T090000Z", "19880116T080000Z", "19880131T173000Z",
                             "19880704T100000Z"]
                            if tz else ["19880115T080000Z", "19880115T100000Z", "19880116T090000Z",
                                        "19880131T183000Z", "19880704T120000Z"])
                self.assertEqual(starts, expected)

    def test_range_and_days_the_month_does_not_have(self):
        self.dir.write_month(1988, 2, {(1, 1): "Real", (30, 2): "Ghost"})
        text, err = export_text(self, self.dir.path, ["--from", "1988-01-31", "--to", "1988-02-29"], status=3)
        self.assertEqual([e["SUMMARY"] for e in events(text)], ["Train home", "Real"])
        self.assertIn('1988-02-30 8:30 "Ghost"', err)
        self.assertIn("not exported", err)
        text, err = export_text(self, self.dir.path, ["--from", "1988-07-01"])
        self.assertEqual([e["SUMMARY"] for e in events(text)], ["Picnic"])
        self.assertEqual(err, "")
        for args in (["--from", "1988-02-01", "--to", "1988-01-01"], ["--to", "1988-02-30"],
                     ["-o", "x.ics", "--vdir", "v"]):
            with self.subTest(args=args):
                self.assertEqual(run_cli(["export"] + args, self.dir.path).returncode, 2)

    def test_every_year_the_calendar_has(self):
        d = DataDir(self)
        for year in (1, 1999, 3001, 9999):
            d.write_month(year, 12, {(31, 22): f"Year {year}"})
        for args, tz, key, suffix in (([], "Europe/Berlin", "DTSTART;TZID=Europe/Berlin", ""),
                                      (["--floating"], "Europe/Berlin", "DTSTART", ""),
                                      ([], "UTC0", "DTSTART", "Z")):
            with self.subTest(args=args, tz=tz):
                text, _ = export_text(self, d.path, args, tz=tz)
                self.assertEqual([e[key] for e in events(text)],
                                 [f"{y:04d}1231T183000{suffix}" for y in (1, 1999, 3001, 9999)])
                self.assertNotIn("00000000T", text)

    def test_output_file_is_put_in_place_whole(self):
        out_dir = DataDir(self)
        target = out_dir.join("calendar.ics")
        with open(target, "wb") as f:
            f.write(b"old")
        os.chmod(target, 0o600)
        run = run_cli(["export", "-o", target], self.dir.path)
        self.assertEqual((run.returncode, run.stdout), (0, b""), run.stderr)
        with open(target, "rb") as f:
            self.assertEqual(len(events(f.read().decode())), 5)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        self.assertEqual(os.listdir(out_dir.path), ["calendar.ics"])
        # A link stays a link: the file it points at gets the export.
        os.symlink("calendar.ics", out_dir.join("link.ics"))
        run = run_cli(["export", "-o", out_dir.join("link.ics")], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.islink(out_dir.join("link.ics")))
        self.assertEqual(sorted(os.listdir(out_dir.path)), ["calendar.ics", "link.ics"])
        os.remove(out_dir.join("link.ics"))
        # A write that cannot finish leaves the old file and no temporary one.
        with open(target, "wb") as f:
            f.write(b"old")
        run = subprocess.run(["prlimit", "--fsize=100", os.environ["VARNOLIK_CLI"], "-C", self.dir.path,
                              "export", "-o", target], capture_output=True, env={"TZ": "Europe/Berlin"})
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn(b"calendar.ics", run.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(os.listdir(out_dir.path), ["calendar.ics"])

    def test_output_never_replaces_a_file_of_the_data_directory(self):
        # Wherever -o's path leads, through a link or a second name of the directory.
        month = self.dir.join(month_file_name(1988, 1))
        with open(month, "rb") as f:
            before = f.read()
        other = DataDir(self)
        os.symlink(self.dir.path, other.join("cal"))
        os.symlink(month, other.join("to-month.ics"))
        os.symlink(self.dir.join("Mar88apt.dat"), other.join("to-march.ics"))
        cases = [
            (month_file_name(1988, 1), "a month file"),
            ("jan88APT.DAT", "a month file"),
            ("Mar2026apt.dat", "a month file"),
            ("notepad.dat", "the note pad"),
            ("NOTEPAD.DAT", "the note pad"),
            ("LPT1", "the calendar's printer file"),
            (".varnolik.uids", "one of the companion's own files"),
            (".varnolik.id", "one of the companion's own files"),
            (other.join("cal", month_file_name(1988, 1)), "a month file"),
            (other.join("to-month.ics"), "a month file"),
            (other.join("to-march.ics"), "a month file"),
        ]
        for target, what in cases:
            with self.subTest(target=target):
                path = target if os.path.isabs(target) else self.dir.join(target)
                run = run_cli(["export", "-o", path], self.dir.path)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stderr.decode(), "varnolik-cli: export: -o %s is %s of the data directory; "
                                 "nothing written\n" % (path, what))
        with open(month, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(self.dir.path)), sorted([month_file_name(1988, 1),
                                                                    month_file_name(1988, 7), "Jan1988apt.dat"]))
        # A name the calendar does not use there is written, and so is a month's name elsewhere.
        for target in (self.dir.join("calendar.ics"), other.join(month_file_name(1988, 1))):
            with self.subTest(target=target):
                run = run_cli(["export", "-o", target], self.dir.path)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(target, "rb") as f:
                    self.assertEqual(len(events(f.read().decode())), 5)

    def test_output_dash_is_standard_output(self):
        run = run_cli(["export", "-o", "-"], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(events(run.stdout.decode())), 5)
        self.assertNotIn("-", os.listdir(self.dir.path))
        self.assertNotIn("-", os.listdir(os.getcwd()))

    def test_memory_does_not_grow_with_the_months(self):
        def peak_kib(years):
            d = DataDir(self)
            for year in range(2000, 2000 + years):
                for month in range(1, 13):
                    length = calendar.monthrange(year, month)[1]
                    d.write_month(year, month, {(day, h): f"Meeting {day}/{h}"
                                                for day in range(1, length + 1) for h in range(1, 23)})
            # In a sanitizer build freed memory is held back on purpose; without that hold the
            # figure is the program's own again.
            env = {"TZ": "Europe/Berlin",
                   "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}
            run = subprocess.run(["/usr/bin/time", "-f", "%M", os.environ["VARNOLIK_CLI"], "-C", d.path, "export",
                                  "-o", d.join("out.ics")], capture_output=True, env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            return int(run.stderr.decode().strip().splitlines()[-1])
        small, large = peak_kib(1), peak_kib(20)
        self.assertLess(large, small + 4096, f"peak {small} KiB for 1 year, {large} KiB for 20")


if __name__ == "__main__":
    unittest.main()
