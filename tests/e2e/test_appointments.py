"""Appointments in a real terminal: one typed over the hour bar, F10, the month file's bytes,
and the calendar started again in the same directory showing it in the day panel."""

import unittest

from tmux_term import CalendarCase
from varnolik_files import month_record, slot_number

TEXT = "Dentist, bring the forms"
SLOT = slot_number(28, 2)  # the 28th at 8:30


class AppointmentsTest(CalendarCase):
    shared_data_dir = True

    def test_typed_appointment_is_saved_and_shown_after_a_restart(self):
        t = self.start_calendar()
        t.send("space", "ins")
        t.send(TEXT)
        t.wait_for(TEXT)
        t.send("enter")
        t.wait_until(lambda: t.row(12).rstrip() == "  8:30 " + TEXT.ljust(32) + "  2:00",
                     what="the text in the 8:30 slot")
        t.wait_until(lambda: t.reverse_columns(12) == list(range(7, 39)),
                     what="the typed text in reverse video over the bar")
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        t.close()

        self.assertEqual(t.file_bytes("Sep88apt.dat"),
                         month_record(SLOT, TEXT))

        again = self.start_calendar()
        self.assertEqual(again.row(12).rstrip(), "  8:30 " + TEXT.ljust(32) + "  2:00")
        self.assertEqual(again.reverse_columns(11), list(range(7, 39)), "the bar starts on 8:00")
        again.send("f10")
        self.assertEqual(again.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
