"""Nothing typed waits for F10: once the typing stops, the calendar has written what changed, so
a SIGKILL, which no program can catch, a second after Enter loses nothing, in the calendar view
or on the note pad. Moving about writes nothing."""

import os
import signal
import time
import unittest

from tmux_term import TODAY_HEADER, CalendarCase
import varnolik_files
from varnolik_files import slot_number

APPOINTMENT = "Dentist at nine"
NOTE = "Ribbon for the printer"


def killed(t):
    os.kill(t.pid(), signal.SIGKILL)
    t.exit_status()


class LiveSavesTest(CalendarCase):
    def test_an_appointment_survives_a_kill_a_second_after_enter(self):
        t = self.start_calendar()
        t.send("ins", APPOINTMENT)
        t.wait_until(lambda: APPOINTMENT in t.row(11), what="the appointment on the 8:00 row")
        time.sleep(1)
        self.assertFalse(os.path.exists(os.path.join(t.data_dir, "Sep88apt.dat")),
                         "a line being typed is not written")
        t.send("enter")
        time.sleep(1)
        killed(t)
        self.assertEqual(t.file_bytes("Sep88apt.dat"),
                         varnolik_files.month_record(slot_number(28, 1), APPOINTMENT))

    def test_a_note_survives_a_kill_a_second_after_enter(self):
        t = self.start_calendar()
        t.send("f5")
        t.wait_for("NOTE PAD")
        t.send("ins", NOTE)
        t.wait_until(lambda: NOTE in t.row(3), what="the note on line 1")
        t.send("enter")
        time.sleep(1)
        killed(t)
        self.assertEqual(t.file_bytes("notepad.dat"), varnolik_files.note_pad_bytes({1: NOTE}))

    def test_moving_about_writes_nothing(self):
        t = self.start_calendar()
        for key in ("right", "space", "down", "f2", "f1", "f5", "space", "esc", "f3"):
            t.send(key)
            time.sleep(0.2)
        t.wait_for(TODAY_HEADER)
        time.sleep(0.5)
        # Only the months left get their empty files, as a month left always has.
        self.assertEqual(sorted(n for n in os.listdir(t.data_dir) if not n.startswith(".")), ["Oct88apt.dat", "Sep88apt.dat"])
        killed(t)


if __name__ == "__main__":
    unittest.main()
