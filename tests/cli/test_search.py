"""varnolik-cli search over a small data directory, as a table: several terms, case, code page
437 letters, the note pad, a range of dates, nothing found, --json, unreadable files and usage
errors, with grep's exit statuses."""

import os
import shutil
import subprocess
import unittest

from cli_support import CLI, CliCase, write_month, write_note_pad

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class SearchTest(CliCase):
    def setUp(self):
        super().setUp()
        write_month(self.dir, "Jan88apt.dat", [(15, 1, "Dentist"), (15, 5, "Call Bob re: lunch"),
                                              (17, 11, "CAFÉ with Bob"), (17, 22, "ΣΦ seminar")])
        write_month(self.dir, "DEC99APT.DAT", [(31, 21, "Party at Bob's")])
        write_month(self.dir, "Feb2026apt.dat", [(3, 2, "dentist again")])
        write_note_pad(self.dir, [(2, 3, "Call the bank"), (1, 1, "café list: Bob's favourite")])

    def test_search_as_a_table(self):
        cases = [
            ("one term, every month in date order, then the note pad", ["bob"], 0,
             ["1988-01-15 10:00 Call Bob re: lunch", "1988-01-17 13:00 CAFÉ with Bob",
              "1999-12-31 18:00 Party at Bob's", "note 1.1 café list: Bob's favourite"]),
            ("every term must be there", ["call", "BOB"], 0, ["1988-01-15 10:00 Call Bob re: lunch"]),
            ("blind to case", ["DENTIST"], 0, ["1988-01-15  8:00 Dentist", "2026-02-03  8:30 dentist again"]),
            ("code page 437 letters in both cases", ["café"], 0,
             ["1988-01-17 13:00 CAFÉ with Bob", "note 1.1 café list: Bob's favourite"]),
            ("Greek capitals and small letters", ["σφ"], 0, ["1988-01-17 18:30 ΣΦ seminar"]),
            ("an accent is not its plain letter", ["cafe"], 1, []),
            ("the note pad alone", ["bank"], 0, ["note 2.3 Call the bank"]),
            ("a range, both ends included", ["--from", "1988-01-17", "--to", "1999-12-31", "b"], 0,
             ["1988-01-17 13:00 CAFÉ with Bob", "1999-12-31 18:00 Party at Bob's",
              "note 1.1 café list: Bob's favourite", "note 2.3 Call the bank"]),
            ("a range of one day, and the note pad as always", ["--from", "1988-01-15", "--to", "1988-01-15", "e"], 0,
             ["1988-01-15  8:00 Dentist", "1988-01-15 10:00 Call Bob re: lunch",
              "note 1.1 café list: Bob's favourite", "note 2.3 Call the bank"]),
            ("only --to", ["--to", "1988-01-16", "dentist"], 0, ["1988-01-15  8:00 Dentist"]),
            ("nothing found", ["zebra"], 1, []),
            ("a character not in code page 437", ["€"], 1, []),
            ("a blank counts as a character", ["y a"], 0, ["1999-12-31 18:00 Party at Bob's"]),
        ]
        for what, args, status, lines in cases:
            with self.subTest(what):
                run = self.run_cli("search", *args)
                self.assertEqual((run.returncode, run.stdout.splitlines(), run.stderr), (status, lines, ""))

    def test_json_gives_one_object_a_line(self):
        write_month(self.dir, "Mar88apt.dat", [(1, 1, 'Say "hi" \\ bye')])
        run = self.run_cli("search", "--json", "b")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [
            '{"date":"1988-01-15","time":"10:00","text":"Call Bob re: lunch"}',
            '{"date":"1988-01-17","time":"13:00","text":"CAFÉ with Bob"}',
            '{"date":"1988-03-01","time":"08:00","text":"Say \\"hi\\" \\\\ bye"}',
            '{"date":"1999-12-31","time":"18:00","text":"Party at Bob\'s"}',
            '{"page":1,"row":1,"text":"café list: Bob\'s favourite"}',
            '{"page":2,"row":3,"text":"Call the bank"}',
        ])

    def test_a_text_padded_with_nul_bytes_shows_without_them(self):
        write_month(self.dir, "Mar88apt.dat", [(1, 1, b"Vet" + b"\0" * 29), (1, 2, b"Vet\0again")])
        run = self.run_cli("search", "--json", "vet")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(run.stdout.splitlines(), ['{"date":"1988-03-01","time":"08:00","text":"Vet"}',
                                                   '{"date":"1988-03-01","time":"08:30","text":"Vet again"}'])
        run = self.run_cli("search", "vet")
        self.assertEqual(run.stdout.splitlines(), ["1988-03-01  8:00 Vet", "1988-03-01  8:30 Vet again"])

    def test_an_unreadable_file_is_named_and_the_rest_still_searched(self):
        os.mkdir(os.path.join(self.dir, "MAR88APT.DAT"))
        run = self.run_cli("search", "dentist")
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout.splitlines(), ["1988-01-15  8:00 Dentist", "2026-02-03  8:30 dentist again"])
        self.assertEqual(run.stderr, "varnolik-cli: cannot read MAR88APT.DAT: Is a directory\n")

        # Outside the range, it is not read at all.
        run = self.run_cli("search", "--to", "1988-02-29", "dentist")
        self.assertEqual((run.returncode, run.stderr), (0, ""))

    def test_files_the_user_may_not_read_are_named_with_the_reason(self):
        if shutil.which("setpriv") is None:
            self.fail("setpriv is not installed (util-linux)")
        os.chmod(self.dir, 0o755)
        for name in os.listdir(self.dir):
            os.chmod(os.path.join(self.dir, name), 0o644)
        os.chmod(os.path.join(self.dir, "Jan88apt.dat"), 0o000)
        os.chmod(os.path.join(self.dir, "notepad.dat"), 0o000)
        run = self.run_cli("search", "dentist", now=None, prefix=NOBODY)
        self.assertEqual((run.returncode, run.stdout), (2, "2026-02-03  8:30 dentist again\n"))
        self.assertEqual(run.stderr, "varnolik-cli: cannot read Jan88apt.dat: Permission denied\n"
                                     "varnolik-cli: cannot read notepad.dat: Permission denied\n")
        run = self.run_cli("search", "zebra", now=None, prefix=NOBODY)
        self.assertEqual(run.returncode, 2)

    def test_usage_errors_end_with_status_2(self):
        cases = [[], ["--from", "1988-02-30", "x"], ["--to", "88-01-01", "x"], ["--from", "1988-02-01",
                 "--to", "1988-01-31", "x"], ["--bogus", "x"], ["\udcff"]]
        for args in cases:
            with self.subTest(args=args):
                run = subprocess.run([CLI, "-C", self.dir, "search", *[os.fsencode(a) for a in args]],
                                     capture_output=True, text=True, errors="replace", timeout=60)
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertNotEqual(run.stderr, "")

    def test_an_empty_directory_finds_nothing(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        run = subprocess.run([CLI, "-C", empty, "search", "x"], capture_output=True, text=True, timeout=60)
        # The status stays grep's; the note only says where a calendar would be named.
        self.assertEqual((run.returncode, run.stdout, run.stderr),
                         (1, "", f"varnolik-cli: note: {empty} holds no calendar (no month file, no note pad); "
                                 "name the data directory with -C DIR\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
