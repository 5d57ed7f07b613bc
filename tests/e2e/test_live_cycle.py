"""The README's sync cycle run by hand beside the open calendar, against the real peers: Radicale
on 127.0.0.1 (a free port, a store of its own), vdirsyncer, and python3-caldav as the phone. A
phone event is on the calendar's screen within two seconds of the cycle's merge, an appointment
typed in the calendar reaches the phone at the next cycle, a half-hour changed on both sides
keeps both texts everywhere, and keys typed while the merge writes the month all act (a month the calendar saves while the
merge is at work is merged at the next cycle, as the README says)."""

import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

from tmux_term import CalendarCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sync"))
from test_sync_caldav import CLI, Machine, Radicale, event, phone  # noqa: E402

TODAY = "1988-01-15"
HEADER = "Friday January 15,1988"


class LiveCycleTest(CalendarCase):
    def setUp(self):
        super().setUp()
        if not CLI or not os.path.exists(CLI):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")
        if shutil.which("vdirsyncer") is None:
            self.fail("vdirsyncer is not installed; the README's set-up installs it")
        self.root = tempfile.mkdtemp(prefix="varnolik-e2e-cycle-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.server = Radicale(self.root)
        self.addCleanup(self.server.close)
        self.phone("make")

    def phone(self, action, *args, stdin=""):
        return phone(self.server.url, action, *args, stdin=stdin)

    def server_summaries(self):
        return sorted(line[len("SUMMARY:"):] for line in self.phone("dump").splitlines()
                      if line.startswith("SUMMARY:"))

    def uid_of(self, summary):
        for text in self.phone("dump").split("=====\n"):
            if f"SUMMARY:{summary}\n" in text:
                return next(l[4:] for l in text.splitlines() if l.startswith("UID:"))
        raise AssertionError(f"{summary!r} is not on the server")

    def cycle(self, desk):
        """Pull, merge, push; the moment the merge ended."""
        desk.vdirsyncer("sync")
        self.merge_began = time.monotonic()
        merged = desk.merge()
        merged_at = time.monotonic()
        self.assertIn(merged.returncode, (0, 3), merged.stderr)
        desk.vdirsyncer("sync")
        return merged, merged_at

    def on_screen(self, t, text):
        return any(text in t.row(row) for row in range(11, 22))

    def test_three_cycles_beside_the_open_calendar(self):
        desk = Machine(self.root, "desk", self.server)
        desk.vdirsyncer("discover")
        self.data_dir = desk.data
        t = self.start_calendar(header=HEADER, today=TODAY, extra_env={"TZ": "UTC"})

        # 1: a phone event comes in while the calendar is open.
        self.phone("save", stdin=event("phone-lunch@test", "19880115T120000Z", "Lunch with Ann"))
        merged, merged_at = self.cycle(desk)
        t.wait_until(lambda: self.on_screen(t, "Lunch with Ann"), timeout=2.0,
                     what="the phone's event on the screen within two seconds of the merge")
        print(f"the phone's event on the screen {time.monotonic() - merged_at:.3f} s after the merge")

        # 2: an appointment typed in the calendar reaches the phone at the next cycle.
        t.send("ins", "Dentist", "enter")
        t.wait_until(lambda: "Dentist" in t.row(11), what="the typed appointment at 8:00")
        time.sleep(1)  # the typing has stopped: the calendar has written it
        self.cycle(desk)
        self.assertEqual(self.server_summaries(), ["Dentist", "Lunch with Ann"])

        # 3: the same half-hour changed on the phone and in the calendar between two cycles,
        # and keys typed all through the cycle, its merge included.
        self.phone("summary", self.uid_of("Dentist"), "Dentist cancelled")
        t.send("del", "ins", "Dentist at nine", "enter")
        t.wait_until(lambda: "Dentist at nine" in t.row(11), what="the calendar's change at 8:00")
        time.sleep(1)
        self.merge_ended = threading.Event()
        typing = threading.Thread(target=self.type_on_the_16th, args=(t,))
        typing.start()
        merged, merged_at = self.cycle(desk)
        self.merge_ended.set()
        typing.join()
        self.assertLess(self.typing_began, self.merge_began, "the typing began before the merge")
        self.assertGreater(self.typing_ended, merged_at, "and went on after it")
        # A save of the calendar's in the middle of the merge leaves the month to the next cycle,
        # which then keeps the conflict; the cycle after that sends the copy and the typed
        # appointments on.
        reports = merged.stderr
        time.sleep(1)
        merged, _ = self.cycle(desk)
        reports += merged.stderr
        self.assertIn("Dentist cancelled", reports)
        if "changed while the sync ran" in reports:
            self.cycle(desk)

        # Both texts on every side: the month file, the screen, the server.
        month = desk.month()
        self.assertEqual(month.get((15, 1)), "Dentist at nine")
        self.assertIn("Conflict: Dentist cancelled", month.values())
        t.send("left", "right")
        t.wait_until(lambda: self.on_screen(t, "Conflict: Dentist cancelled"),
                     what="the other text on the 15th's panel")
        self.assertTrue(self.on_screen(t, "Dentist at nine"))
        summaries = self.server_summaries()
        self.assertIn("Dentist at nine", summaries)
        self.assertTrue(any("Dentist cancelled" in s for s in summaries), summaries)
        # Every key typed while the merge ran acted: each half-hour of the 16th typed holds its text.
        self.assertGreaterEqual(self.typed, 4)
        for n in range(1, self.typed + 1):
            self.assertEqual(month.get((16, n)), f"Typed {n}", month)
            self.assertIn(f"Typed {n}", summaries)
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)

    def type_on_the_16th(self, t):
        """The 16th's half-hours typed in from 8:00, a key at a time, at least four of them and on
        until the merge is over (at most twenty)."""
        self.typing_began = time.monotonic()
        t.send("right")
        self.typed = 0
        while self.typed < 20 and (self.typed < 4 or not self.merge_ended.is_set()):
            self.typed += 1
            t.send("ins", *f"Typed {self.typed}", "enter", "space")
        self.typing_ended = time.monotonic()
        t.send("left")


if __name__ == "__main__":
    unittest.main()
