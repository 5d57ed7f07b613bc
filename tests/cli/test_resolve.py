"""varnolik-cli resolve as vdirsyncer runs it: two files, the vdir's then the server's, and
what both hold when it ends is the event for both sides. On bad input both files are left as
they were, with status 1, so that vdirsyncer leaves the event and tries it again next time."""

import os
import unittest

from cli_support import DataDir, run_cli, unfolded


def calendar(*events):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + "".join(events) +
            "END:VCALENDAR\r\n").encode()


def event(uid, start, summary, extra=""):
    return (f"BEGIN:VEVENT\r\nUID:{uid}\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:{start}\r\n"
            f"DURATION:PT30M\r\nSUMMARY:{summary}\r\n{extra}END:VEVENT\r\n")


OURS = calendar(event("ev-1", "19880115T080000Z", "Dentist moved to 9:30"))
THEIRS = calendar(event("ev-1", "19880115T100000Z", "Dentist cancelled", "LOCATION:Room 4\r\n"))


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class ResolveTest(unittest.TestCase):
    def setUp(self):
        # A directory that is no calendar: resolve reads none, so says nothing of it.
        self.dir = DataDir(self)

    def resolve(self, ours, theirs, args=None):
        a, b = self.dir.join("local"), self.dir.join("server")
        for path, data in ((a, ours), (b, theirs)):
            if data is not None:
                with open(path, "wb") as f:
                    f.write(data)
        run = run_cli(args if args is not None else ["resolve", a, b])
        return run, read(a), read(b)

    def test_both_files_get_one_event_with_both_texts(self):
        run, a, b = self.resolve(OURS, THEIRS)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(a, b)
        text = unfolded(a.decode())
        self.assertIn("SUMMARY:Dentist moved to 9:30", text)
        self.assertIn("DTSTART:19880115T080000Z", text)
        self.assertIn("LOCATION:Room 4", text)
        self.assertIn("X-VARNOLIK-OTHER:SUMMARY:Dentist cancelled\\nDTSTART:19880115T100000Z\\nDURATION:PT30M",
                      text)
        self.assertIn(b"Conflict: copy", run.stderr)

    def test_what_it_cannot_settle_leaves_both_files_as_they_were(self):
        two = calendar(event("ev-1", "19880115T080000Z", "A"), event("ev-2", "19880116T080000Z", "B"))
        cases = [
            ("garbage", b"not a calendar\n", THEIRS, 1, "the first file is not an iCalendar calendar"),
            ("two events", OURS, two, 1, "the second file holds more than one event (2 UIDs)"),
            ("another event", OURS, calendar(event("ev-9", "19880115T080000Z", "X")), 1,
             "the two files hold different events (UIDs ev-1 and ev-9)"),
            ("a missing file", OURS, None, 1, "No such file or directory"),
            ("the same texts", THEIRS, THEIRS, 0, "the two files are the same: nothing to keep"),
        ]
        for name, ours, theirs, status, said in cases:
            with self.subTest(name):
                if os.path.exists(self.dir.join("server")):
                    os.remove(self.dir.join("server"))
                run, a, b = self.resolve(ours, theirs)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual((a, b), (ours, theirs))
                self.assertIn(said, run.stderr.decode())
                self.assertTrue(run.stderr.decode().startswith("varnolik-cli: resolve: "))

    def test_it_takes_two_files(self):
        for args in (["resolve"], ["resolve", "one"], ["resolve", "one", "two", "three"]):
            with self.subTest(args=args):
                run, _, _ = self.resolve(OURS, THEIRS, args)
                self.assertEqual(run.returncode, 2, run.stderr)


if __name__ == "__main__":
    unittest.main()
