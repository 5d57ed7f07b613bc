"""varnolik-cli list and notes: the agenda and the note pad as text and JSON, the days and
months they read, and their exit statuses."""

import json
import os
import subprocess
import unittest

from cli_support import DataDir, faketime_env, month_file_name, month_record, note_pad_bytes, run_cli


class ListTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)
        self.dir.write_month(1988, 1, {
            (15, 1): "Dentist",
            (15, 5): "Call Bob re: lunch",
            (15, 12): b"Caf\x82 \"quoted\" \\ end     ",
            (16, 3): "    ",  # in use, but nothing to show
            (31, 22): "Train home",
        })
        self.dir.write_month(1988, 2, {(1, 17): "Board meeting", (30, 1): "No such day"})
        # Not a name the calendar opens for January 1988.
        self.dir.write("Jan1988apt.dat", month_record(1, "Stray"))

    def test_days_as_the_calendar_writes_them(self):
        run = run_cli(["list", "--from", "1988-01-14", "--days", "19"], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode("utf-8"), (
            "Friday January 15,1988\n"
            " 8:00 Dentist\n"
            "10:00 Call Bob re: lunch\n"
            "13:30 Café \"quoted\" \\ end\n"
            "\n"
            "Sunday January 31,1988\n"
            "18:30 Train home\n"
            "\n"
            "Monday February 1,1988\n"
            "16:00 Board meeting\n"))
        self.assertEqual(run.stderr, b"")
        # The stray Jan1988apt.dat holds 1 January 8:00; the calendar never opens it.
        stray = run_cli(["list", "--from", "1988-01-01", "--days", "1"], self.dir.path)
        self.assertEqual((stray.returncode, stray.stdout), (0, b""))

    def test_json_has_24_hour_times(self):
        run = run_cli(["list", "--from", "1988-01-15", "--days", "18", "--json"], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(json.loads(run.stdout), [
            {"date": "1988-01-15", "time": "08:00", "text": "Dentist"},
            {"date": "1988-01-15", "time": "10:00", "text": "Call Bob re: lunch"},
            {"date": "1988-01-15", "time": "13:30", "text": "Café \"quoted\" \\ end"},
            {"date": "1988-01-31", "time": "18:30", "text": "Train home"},
            {"date": "1988-02-01", "time": "16:00", "text": "Board meeting"},
        ])
        empty = run_cli(["list", "--from", "1990-01-01", "--json"], self.dir.path)
        self.assertEqual((empty.returncode, json.loads(empty.stdout)), (0, []))

    def test_the_start_the_text_gives_in_list_search_and_json(self):
        # As import places them: evening and early events, and a holiday, in the day's first free
        # slots; an off-half-hour start in its own slot.
        self.dir.write_month(2027, 1, {
            (1, 1): "All day Neujahr",
            (5, 1): "7:00 Early run",
            (5, 2): "19:30 Dinner with Ann",
            (5, 3): "Standup",
            (5, 13): "2:15 call",
            (5, 4): "All day",
        })
        run = run_cli(["list", "--from", "2027-01-01", "--days", "5"], self.dir.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode("utf-8"), (
            "Friday January 1,2027\n"
            "All day Neujahr\n"
            "\n"
            "Tuesday January 5,2027\n"
            "All day\n"
            " 7:00 Early run\n"
            " 9:00 Standup\n"
            "14:15 call\n"
            "19:30 Dinner with Ann\n"))
        found = run_cli(["search", "--from", "2027-01-01", "a"], self.dir.path)
        self.assertEqual(found.stdout.decode("utf-8"), (
            "2027-01-01 All day Neujahr\n"
            "2027-01-05 All day\n"
            "2027-01-05  7:00 Early run\n"
            "2027-01-05  9:00 Standup\n"
            "2027-01-05 14:15 call\n"
            "2027-01-05 19:30 Dinner with Ann\n"))
        as_json = run_cli(["list", "--from", "2027-01-01", "--days", "5", "--json"], self.dir.path)
        self.assertEqual(json.loads(as_json.stdout), [
            {"date": "2027-01-01", "time": None, "allDay": True, "text": "Neujahr"},
            {"date": "2027-01-05", "time": None, "allDay": True, "text": ""},
            {"date": "2027-01-05", "time": "07:00", "text": "Early run"},
            {"date": "2027-01-05", "time": "09:00", "text": "Standup"},
            {"date": "2027-01-05", "time": "14:15", "text": "call"},
            {"date": "2027-01-05", "time": "19:30", "text": "Dinner with Ann"},
        ])
        found = run_cli(["search", "--json", "dinner"], self.dir.path)
        self.assertEqual(json.loads(found.stdout), {"date": "2027-01-05", "time": "19:30", "text": "Dinner with Ann"})

    def test_today_and_six_days_by_default(self):
        run = run_cli(["list"], self.dir.path, env_extra=faketime_env("1988-01-26 12:00:00", real_monotonic=True))
        self.assertEqual(run.returncode, 0, run.stderr)
        # The 26th to 1 February: the 31st is in, the 1st is the 7th day and in too.
        self.assertEqual(run.stdout.decode(), "Sunday January 31,1988\n18:30 Train home\n\n"
                                              "Monday February 1,1988\n16:00 Board meeting\n")
        run = run_cli(["list"], self.dir.path, env_extra=faketime_env("1988-01-25 12:00:00", real_monotonic=True))
        self.assertEqual(run.stdout.decode(), "Sunday January 31,1988\n18:30 Train home\n")

    def test_the_last_day_of_the_calendar_ends_the_list(self):
        self.dir.write_month(9999, 12, {(31, 22): "The end"})
        run = run_cli(["list", "--from", "9999-12-30", "--days", "100"], self.dir.path)
        self.assertEqual((run.returncode, run.stdout.decode()), (0, "Friday December 31,9999\n18:30 The end\n"))

    def test_reads_only_the_months_it_needs(self):
        for year in range(1950, 2050):
            for month in range(1, 13):
                self.dir.write_month(year, month, {(1, 1): "x"})
        trace = self.dir.join("trace")
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        env["TZ"] = "Europe/Berlin"
        # In a sanitizer build: the leak checker cannot run under ptrace.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        run = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=openat,open,stat,lstat,newfstatat",
                              os.environ["VARNOLIK_CLI"], "-C", self.dir.path, "list", "--from", "1999-12-29"],
                             env=env, capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(trace) as f:
            calls = f.read()
        touched = {name for name in os.listdir(self.dir.path) if name.endswith("apt.dat") and name in calls}
        self.assertEqual(touched, {"Dec99apt.dat", "Jan2000apt.dat"})

    def test_exit_statuses(self):
        os.mkdir(self.dir.join(month_file_name(1988, 3)))  # a month file that cannot be read
        cases = [
            (["list", "--from", "1988-02-30"], 2),
            (["list", "--from", "88-01-15"], 2),
            (["list", "--days", "0"], 2),
            (["list", "--days", "seven"], 2),
            (["list", "--bogus"], 2),
            ([], 2),
            (["list", "--from", "1988-03-01"], 3),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                run = run_cli(args, self.dir.path)
                self.assertEqual(run.returncode, status, run.stderr)
                if status != 0:
                    self.assertNotEqual(run.stderr, b"")
        after = run_cli(["list", "-C", self.dir.path, "--from", "1988-01-15", "--days", "1"])
        self.assertEqual((after.returncode, after.stdout.count(b"\n")), (0, 4), after.stderr)
        missing = run_cli(["list"], self.dir.join("nowhere"))
        self.assertEqual(missing.returncode, 1)
        self.assertIn(b"nowhere", missing.stderr)


class NotesTest(unittest.TestCase):
    def test_lines_with_text_as_page_and_row(self):
        d = DataDir(self)
        d.write("NOTEPAD.DAT", note_pad_bytes({(2, 3): "Call the bank", (1, 1): b"Buy \x9c5 of stamps",
                                               (4, 15): "Last line", (3, 1): " "}))
        run = run_cli(["notes"], d.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode(), "1.1 Buy £5 of stamps\n2.3 Call the bank\n4.15 Last line\n")
        run = run_cli(["notes", "--json"], d.path)
        self.assertEqual(json.loads(run.stdout), [
            {"page": 1, "row": 1, "text": "Buy £5 of stamps"},
            {"page": 2, "row": 3, "text": "Call the bank"},
            {"page": 4, "row": 15, "text": "Last line"},
        ])

    def test_no_note_pad_and_an_unreadable_one(self):
        d = DataDir(self)
        run = run_cli(["notes", "--json"], d.path)
        self.assertEqual((run.returncode, json.loads(run.stdout)), (0, []))
        os.mkdir(d.join("notepad.dat"))
        run = run_cli(["notes"], d.path)
        self.assertEqual(run.returncode, 3)
        self.assertIn(b"notepad.dat", run.stderr)


class NoCalendarTest(unittest.TestCase):
    """A directory with no month file, no note pad and none of the companion's own files is
    most likely not the one meant: the commands that read say so, and keep their statuses."""

    def note(self, path):
        return (f"varnolik-cli: note: {path} holds no calendar (no month file, no note pad); "
                "name the data directory with -C DIR\n").encode()

    def test_the_reading_commands_say_so_and_keep_their_status(self):
        d = DataDir(self)
        d.write("notes.txt", b"not a calendar file")
        cases = [(["list"], 0), (["notes"], 0), (["search", "x"], 1), (["export"], 0),
                 (["remind", "--dry-run"], 0)]
        for args, status in cases:
            with self.subTest(args=args):
                run = run_cli(args, d.path)
                self.assertEqual((run.returncode, run.stderr), (status, self.note(d.path)))

    def test_any_file_of_a_calendar_is_one(self):
        for name, data in [(month_file_name(1988, 1), month_record(1, "Dentist")), ("NOTEPAD.DAT", b""),
                           (".varnolik.remind", b"")]:
            with self.subTest(name=name):
                d = DataDir(self)
                d.write(name, data)
                run = run_cli(["list", "--from", "1988-01-01"], d.path)
                self.assertEqual((run.returncode, run.stderr), (0, b""))

    def test_import_into_a_new_directory_says_nothing_of_it(self):
        d = DataDir(self)
        ics = d.join("in.ics")
        with open(ics, "w") as f:
            f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                    "DTSTAMP:20260101T000000Z\r\nDTSTART:19880115T100000\r\nSUMMARY:Dentist\r\n"
                    "END:VEVENT\r\nEND:VCALENDAR\r\n")
        target = DataDir(self)
        run = run_cli(["import", ics], target.path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn(b"note:", run.stderr)


class OutputTest(unittest.TestCase):
    def test_output_that_cannot_be_written_is_an_error(self):
        d = DataDir(self)
        d.write_month(1988, 1, {(15, 1): "Dentist"})
        d.write("notepad.dat", note_pad_bytes({(1, 1): "Dentist's number"}))
        # search ends as grep does: any trouble is 2.
        cases = [(["list", "--from", "1988-01-15"], 1), (["list", "--from", "1988-01-15", "--json"], 1),
                 (["notes"], 1), (["search", "dentist"], 2), (["search", "--json", "dentist"], 2),
                 (["export"], 1)]
        for args, status in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    run = subprocess.run([os.environ["VARNOLIK_CLI"], "-C", d.path, *args], stdout=full,
                                         stderr=subprocess.PIPE, env={"TZ": "UTC"}, timeout=60)
                self.assertEqual((run.returncode, run.stderr),
                                 (status, b"varnolik-cli: cannot write the output: No space left on device\n"))

if __name__ == "__main__":
    unittest.main()
