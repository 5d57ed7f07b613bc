"""Under a file size limit set in the shell (ulimit -f), a printout longer than the limit fails
as a write, instead of killing the calendar with SIGXFSZ before it saved anything and with the
terminal left raw: the calendar goes on, and F10 saves as always."""

import unittest

from tmux_term import TODAY_HEADER, CalendarCase, Term
from varnolik_files import month_record, slot_number

APPOINTMENT = "Dentist at nine"


class LimitedTerm(Term):
    """The calendar started from a shell whose files may hold 512 bytes (one block for dash)."""

    def launch_command(self):
        return f"ulimit -f 1; {super().launch_command()}"


class FileSizeLimitTest(CalendarCase):
    def test_a_printout_past_the_limit_does_not_end_the_calendar(self):
        t = LimitedTerm()
        self.addCleanup(t.cleanup)
        t.start()
        t.send("x")
        t.wait_for(TODAY_HEADER)
        t.send("ins", APPOINTMENT, "enter")
        t.wait_until(lambda: APPOINTMENT in t.row(11), what="the appointment on the 8:00 row")
        t.send("f4")
        t.wait_for("<ESC> Quit")
        t.send("enter", "esc")  # the 1st chosen: one block of the printout, over 1,000 bytes
        t.wait_for("<F4> Print")
        t.send("right")
        t.wait_for("Thursday September 29,1988")
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        self.assertEqual(t.file_bytes("Sep88apt.dat"),
                         month_record(slot_number(28, 1), APPOINTMENT))


if __name__ == "__main__":
    unittest.main()
