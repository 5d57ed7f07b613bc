"""The calendar open while another program writes the shown month: `varnolik-cli import` of a
file that grows every round, run in a loop, while keys type and erase appointments in the same
month. Afterwards every text either side wrote last is in the month file once, and nothing else;
no reader ever saw the file torn."""

import os
import subprocess
import threading
import time
import unittest

from tmux_term import CalendarCase
from varnolik_files import month_file_name, parse_month, read_month

ROUNDS = 24
MONTH = month_file_name(1988, 9)
CLI = os.path.join(os.environ.get("VARNOLIK_BUILD_DIR", ""), "src", "cli", "varnolik-cli")


def calendar_text(n):
    return f"Cal {n}"


def import_text(n):
    return f"Import {n}"


def events_up_to(n):
    """Events 0..n, event k on September k + 1 at 10:00 (the 28th is the calendar's own day)."""
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//race//EN"]
    for k in range(n + 1):
        lines += ["BEGIN:VEVENT", f"UID:race-{k}", "DTSTAMP:19880901T000000Z",
                  f"DTSTART:198809{k + 1:02d}T100000", "DURATION:PT30M", f"SUMMARY:{import_text(k)}",
                  "END:VEVENT"]
    lines.append("END:VCALENDAR")
    return "\r\n".join(lines) + "\r\n"


class LiveMergeRaceTest(CalendarCase):
    def test_import_in_a_loop_beside_typing_loses_and_doubles_nothing(self):
        if not os.path.exists(CLI):
            self.fail(f"no varnolik-cli at {CLI}")
        t = self.start_calendar()
        path = os.path.join(t.data_dir, MONTH)
        imports = []
        torn = []
        done = threading.Event()

        def import_loop():
            for n in range(ROUNDS):
                source = os.path.join(t.recovery_home, f"round-{n}.ics")
                with open(source, "w", newline="") as f:
                    f.write(events_up_to(n))
                run = subprocess.run([CLI, "-C", t.data_dir, "import", source], capture_output=True,
                                     text=True, timeout=60)
                imports.append((n, run.returncode, run.stderr))
                time.sleep(0.05)

        def read_loop():
            while not done.is_set():
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except FileNotFoundError:
                    continue
                try:
                    parse_month(data)
                except ValueError as failure:
                    torn.append(str(failure))
                time.sleep(0.005)

        importer = threading.Thread(target=import_loop)
        reader = threading.Thread(target=read_loop)
        importer.start()
        reader.start()
        # The calendar's side: each round the bar one half-hour on (8:00 to 6:30, then 8:00 again),
        # what is there erased and a text typed; every third round the text is erased again a
        # moment later. The last write of each half-hour is what must stay.
        ours = {}
        for n in range(ROUNDS):
            half_hour = n % 22 + 1
            if n:
                t.send("space")
            t.send("del", "ins", calendar_text(n), "enter")
            ours[half_hour] = calendar_text(n)
            time.sleep(0.1)
            if n % 3 == 2:
                t.send("del")
                del ours[half_hour]
                time.sleep(0.1)
        importer.join()
        # The last key has acted and been written once the typing stopped.
        time.sleep(1)
        t.send("f10")
        self.assertEqual(t.exit_status(), 0)
        done.set()
        reader.join()

        for n, status, stderr in imports:
            self.assertEqual(status, 0, f"import round {n}: {stderr}")
        self.assertEqual(torn, [], "a reader saw the month file torn")
        expected = {(k + 1, 5): import_text(k) for k in range(ROUNDS)}
        expected.update({(28, h): text for h, text in ours.items()})
        with open(path, "rb") as f:
            records = parse_month(f.read())
        slots = [slot for slot, _ in records]
        self.assertEqual(len(slots), len(set(slots)), "a slot written twice")
        self.assertEqual(read_month(path), expected)


if __name__ == "__main__":
    unittest.main()
