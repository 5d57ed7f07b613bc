"""Keys typed ahead in a real terminal: an arrow key whose bytes reach the calendar in two
pieces while it is still busy with hundreds of month changes typed before it is still one
arrow key, because the wait for the rest of a sequence counts only time spent listening. And
an Enter typed before start-up has put the terminal in raw mode, which the terminal turns into
a line feed, is still Enter."""

import os
import time
import unittest

from tmux_term import CalendarCase, Term
from varnolik_files import month_bytes, month_record, slot_number as slot

F1, F2 = b"\x1bOP", b"\x1bOQ"
INSERT, F10 = b"\x1b[2~", b"\x1b[21~"


class TypeaheadTest(CalendarCase):
    shared_data_dir = True

    def test_an_arrow_split_across_reads_behind_busy_keys_stays_one_key(self):
        # Every slot of September in use, so each month change writes and reads a full file.
        month = {slot(day, h): f"day {day} slot {h}" for day in range(1, 31) for h in range(1, 23)}
        with open(os.path.join(self.data_dir, "Sep88apt.dat"), "wb") as f:
            f.write(month_bytes(month))

        t = self.start_calendar()

        # The first half of Right goes out behind 400 month changes; the rest follows a moment
        # later, while the calendar is still working through them.
        t.send_hex(*((F2 + F1) * 400 + b"\x1b["))
        time.sleep(0.05)
        t.send_hex(*(b"C" + INSERT + b"X\r" + F10))
        self.assertEqual(t.exit_status(timeout=120), 0)

        # Right took the date to the 29th, so the X went into its 8:00 slot, not the 28th's.
        month[slot(29, 1)] = "X"
        with open(os.path.join(self.data_dir, "Sep88apt.dat"), "rb") as f:
            saved = f.read()
        expected = month_bytes(month)
        self.assertEqual(saved[(slot(28, 1) - 1) * 34:][:34], month_record(slot(28, 1), "day 28 slot 1"))
        self.assertEqual(saved, expected)

    def test_an_enter_typed_before_start_up_is_still_enter(self):
        # The keys go out while the program has not started yet, with the terminal in its
        # cooked mode: a key for the title, an appointment ended by Enter, F10.
        t = Term(wrapper=lambda program: f"sleep 1; {program}")
        self.addCleanup(t.cleanup)
        t.start(wait_for=None)
        t.send_hex(*(b"x" + INSERT + b"Dentist\r" + F10))
        self.assertEqual(t.exit_status(timeout=20), 0)
        self.assertEqual(t.file_bytes("Sep88apt.dat"), month_record(slot(28, 1), "Dentist"))


if __name__ == "__main__":
    unittest.main()
