"""varnolik-cli sync with the real parts: a Radicale server on 127.0.0.1 (a free port, a store
of its own, no authentication), vdirsyncer moving each machine's vdir to and from it, and
python3-caldav standing for a phone that changes events on the server. Month files are written
and read as the calendar keeps them: records of a 16-bit little-endian slot number and 32 bytes."""

import datetime
import fcntl
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from held_sync import sync_held_at_first_rename  # noqa: E402
from varnolik_files import faketime_env, month_file_name, read_month  # noqa: E402
from varnolik_files import month_bytes as month_file  # noqa: E402

CLI = os.environ.get("VARNOLIK_CLI", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def event(uid, start, summary, extra=""):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//test//EN\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:{start}\r\n{extra}SUMMARY:{summary}\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n")


def readme_conflict_resolution():
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    with open(readme) as f:
        rules = [line.split("=", 1)[1].strip() for line in f if line.startswith("conflict_resolution =")]
    if len(rules) != 1:
        raise AssertionError(f"the README shows {len(rules)} conflict_resolution lines, not one")
    return rules[0]


class Radicale:
    def __init__(self, root):
        self.port = free_port()
        self.config = os.path.join(root, "radicale.conf")
        with open(self.config, "w") as f:
            f.write(f"[server]\nhosts = 127.0.0.1:{self.port}\n[auth]\ntype = none\n"
                    f"[storage]\nfilesystem_folder = {root}/store\n[rights]\ntype = authenticated\n"
                    "[logging]\nlevel = warning\n")
        self.log = open(os.path.join(root, "radicale.log"), "a")
        self.process = None
        self.url = f"http://127.0.0.1:{self.port}/test/cal/"
        self.start()

    def start(self):
        """The server on its port and store; again after stop(), as after a lost connection."""
        self.process = subprocess.Popen(["/usr/bin/python3", "-m", "radicale", "--config", self.config],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("Radicale did not start: " + open(self.log.name).read())
                time.sleep(0.05)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    def close(self):
        self.stop()
        self.log.close()


PHONE = r"""
import datetime, sys, caldav
url, action = sys.argv[1], sys.argv[2]
client = caldav.DAVClient(url=url.split("/test/")[0] + "/", username="test", password="test")
principal = client.principal()
if action == "make":
    principal.make_calendar(name="cal", cal_id="cal")
    sys.exit(0)
calendar = caldav.Calendar(client=client, url=url)
if action == "save":
    calendar.save_event(sys.stdin.read())
elif action == "delete":
    calendar.event_by_uid(sys.argv[3]).delete()
elif action == "summary":
    e = calendar.event_by_uid(sys.argv[3])
    e.vobject_instance.vevent.summary.value = sys.argv[4]
    e.save()
elif action == "edit":
    # The phone's edit: a new SUMMARY, at a new start (its length kept) unless "-", and a place.
    import datetime
    from dateutil import tz
    e = calendar.event_by_uid(sys.argv[3])
    v = e.vobject_instance.vevent
    v.summary.value = sys.argv[4]
    if sys.argv[5] != "-":
        start = datetime.datetime.strptime(sys.argv[5], "%Y%m%dT%H%M%SZ").replace(tzinfo=tz.tzutc())
        if hasattr(v, "dtend"):
            v.dtend.value = start + (v.dtend.value - v.dtstart.value)
        v.dtstart.value = start
    v.add("location").value = sys.argv[6]
    e.save()
elif action == "move":
    e = calendar.event_by_uid(sys.argv[3])
    vevent = e.vobject_instance.vevent
    start = vevent.dtstart.value
    shift = datetime.datetime.strptime(sys.argv[4], "%Y%m%dT%H%M%S") - start.replace(tzinfo=None)
    vevent.dtstart.value = start + shift
    if hasattr(vevent, "dtend"):
        vevent.dtend.value = vevent.dtend.value + shift
    e.save()
elif action == "dump":
    for e in calendar.events():
        print(e.data.replace("\r\n", "\n"))
        print("=====")
"""


def phone(url, action, *args, stdin=""):
    """What the phone (python3-caldav against the server at `url`) prints for `action`."""
    run = subprocess.run(["/usr/bin/python3", "-c", PHONE, url, action, *args], input=stdin,
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"the phone's {action} failed: {run.stderr}")
    return run.stdout


class Machine:
    """One data directory with its own vdir, kept in step with the server by vdirsyncer."""

    # The README's rule for a change that reaches the server between the merge and the push,
    # as it stands there, with the program built here.
    RESOLUTION = readme_conflict_resolution().replace('"varnolik-cli"', f'"{CLI}"')

    def __init__(self, root, name, server):
        self.data = os.path.join(root, name, "data")
        self.vdir = os.path.join(root, name, "vdir")
        status = os.path.join(root, name, "status")
        for d in (self.data, self.vdir, status):
            os.makedirs(d)
        self.config = os.path.join(root, name, "vdirsyncer.conf")
        with open(self.config, "w") as f:
            f.write(f'[general]\nstatus_path = "{status}"\n\n'
                    '[pair cal]\na = "local"\nb = "server"\ncollections = null\n'
                    f'conflict_resolution = {self.RESOLUTION}\n\n'
                    f'[storage local]\ntype = "filesystem"\npath = "{self.vdir}"\nfileext = ".ics"\n\n'
                    f'[storage server]\ntype = "caldav"\nurl = "{server.url}"\n'
                    'username = "test"\npassword = "test"\n')

    def vdirsyncer(self, *args, may_fail=False):
        run = subprocess.run(["vdirsyncer", "-c", self.config, *args], input="", capture_output=True,
                             text=True, timeout=120)
        if run.returncode != 0 and not may_fail:
            raise AssertionError(f"vdirsyncer {args} failed: {run.stdout}{run.stderr}")
        return run

    def merge(self, *extra):
        return subprocess.run([CLI, "-C", self.data, "sync", "--vdir", self.vdir, *extra],
                              capture_output=True, text=True, timeout=60, env={**os.environ, "TZ": "UTC"})

    def cycle(self):
        """Pull, merge, push: the push only after status 0 or 3."""
        self.vdirsyncer("sync")
        merged = self.merge()
        if merged.returncode in (0, 3):
            self.vdirsyncer("sync")
        return merged

    def month(self, name="Jan88apt.dat"):
        path = os.path.join(self.data, name)
        return read_month(path) if os.path.exists(path) else {}

    def write_month(self, slots, name="Jan88apt.dat"):
        with open(os.path.join(self.data, name), "wb") as f:
            f.write(month_file(slots))


class SyncWithServerTest(unittest.TestCase):
    def setUp(self):
        if not CLI or not os.path.exists(CLI):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")
        for tool in ("vdirsyncer",):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is not installed; the README's set-up installs it")
        self.root = tempfile.mkdtemp(prefix="varnolik-sync-")
        self.server = Radicale(self.root)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(self.server.close)
        self.phone("make")

    def phone(self, action, *args, stdin=""):
        return phone(self.server.url, action, *args, stdin=stdin)

    def server_list(self):
        """[(SUMMARY, whole event text)] of every event on the server, as many as there are."""
        events = []
        for text in self.phone("dump").split("=====\n"):
            for line in text.splitlines():
                if line.startswith("SUMMARY:"):
                    summary = line[len("SUMMARY:"):]
                    for escaped, plain in (("\\,", ","), ("\\;", ";"), ("\\n", "\n"), ("\\\\", "\\")):
                        summary = summary.replace(escaped, plain)
                    events.append((summary, text))
        return events

    def server_events(self):
        """{SUMMARY: whole event text} of every event on the server."""
        return dict(self.server_list())

    def uid_of(self, summary):
        return next(l[4:] for l in self.server_events()[summary].splitlines() if l.startswith("UID:"))

    def machine(self, name):
        m = Machine(self.root, name, self.server)
        m.vdirsyncer("discover")
        return m

    def test_two_machines_and_a_phone_share_one_calendar(self):
        a = self.machine("a")
        a.write_month({(15, 1): "Dentist", (15, 5): "Call Bob re: lunch", (16, 3): "Board meeting"})
        self.assertEqual(a.cycle().returncode, 0)
        self.assertEqual(sorted(self.server_events()), ["Board meeting", "Call Bob re: lunch", "Dentist"])

        b = self.machine("b")
        self.assertEqual(b.cycle().returncode, 0)
        self.assertEqual(open(os.path.join(b.data, "Jan88apt.dat"), "rb").read(),
                         open(os.path.join(a.data, "Jan88apt.dat"), "rb").read())
        # The phone changes one event and deletes another.
        uids = {s: next(l[4:] for l in t.splitlines() if l.startswith("UID:"))
                for s, t in self.server_events().items()}
        self.phone("summary", uids["Board meeting"], "Board meeting, room 4")
        self.phone("delete", uids["Call Bob re: lunch"])
        self.assertEqual(a.cycle().returncode, 0)
        self.assertEqual(a.month(), {(15, 1): "Dentist", (16, 3): "Board meeting, room 4"})

        # A and the phone change the same slot between two syncs: both texts stay.
        a.write_month({(15, 1): "Dentist moved to 9:30", (16, 3): "Board meeting, room 4"})
        self.phone("summary", uids["Dentist"], "Dentist cancelled")
        a.vdirsyncer("sync")
        # A dry run says what it would do and writes nothing.
        snapshot = lambda: {os.path.join(d, n): open(os.path.join(d, n), "rb").read()
                            for d in (a.data, a.vdir) for n in os.listdir(d)}
        before = snapshot()
        dry = a.merge("--dry-run")
        self.assertEqual(dry.returncode, 3, dry.stderr)
        self.assertIn("Dentist cancelled", dry.stderr)
        self.assertEqual(snapshot(), before)
        merged = a.cycle()
        self.assertEqual(merged.returncode, 3, merged.stderr)
        self.assertEqual(a.month()[(15, 1)], "Dentist moved to 9:30")
        self.assertIn("Conflict: Dentist cancelled", a.month().values())
        self.assertIn("Dentist cancelled", merged.stderr)
        on_server = self.server_events()
        self.assertIn("Dentist moved to 9:30", on_server)
        self.assertIn("Conflict: Dentist cancelled", on_server)

        # A run straight after changes nothing on either side.
        before = (open(os.path.join(a.data, "Jan88apt.dat"), "rb").read(), sorted(os.listdir(a.vdir)))
        again = a.merge()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual((open(os.path.join(a.data, "Jan88apt.dat"), "rb").read(), sorted(os.listdir(a.vdir))),
                         before)
        # And B gets it all.
        b.cycle()
        self.assertEqual(b.month(), a.month())

    # A change that reaches the server after a merge and before its push meets vdirsyncer's
    # conflict rule; the README's gives it to varnolik-cli resolve.
    def assert_both_texts_kept(self, machines, kept, other, copy_at=None):
        """The calendar's text in its half-hour and the other as its one Conflict: copy, on every
        machine and once on the server, and nothing of the conflict left pending anywhere."""
        copy = "Conflict: " + other
        for m in machines:
            month = m.month()
            self.assertEqual(month.get((15, 1)), kept, month)
            copies = [at for at, text in month.items() if text == copy]
            self.assertEqual(len(copies), 1, month)
            if copy_at:
                self.assertEqual(copies[0], copy_at, month)
            self.assertEqual(len(month), 2, month)
            for name in os.listdir(m.vdir):
                self.assertNotIn("X-VARNOLIK-OTHER", open(os.path.join(m.vdir, name)).read(), name)
        on_server = self.server_list()
        self.assertEqual(sorted(summary for summary, _ in on_server), sorted([kept, copy]))
        for _, text in on_server:
            self.assertNotIn("X-VARNOLIK-OTHER", text)

    def test_a_phone_edit_between_the_merge_and_the_push_keeps_both_texts(self):
        a = self.machine("a")
        a.write_month({(15, 1): "Dentist"})
        a.cycle()
        uid = self.uid_of("Dentist")
        a.write_month({(15, 1): "Dentist moved to 9:30"})
        a.vdirsyncer("sync")
        self.assertEqual(a.merge().returncode, 0)
        self.phone("edit", uid, "Dentist cancelled", "19880115T100000Z", "Room 4")
        a.vdirsyncer("sync")  # the push meets the phone's edit
        merged = a.cycle()
        self.assertEqual(merged.returncode, 3, merged.stderr)
        self.assertIn("Dentist cancelled", merged.stderr)
        # The copy stands at the phone's time; the event keeps the phone's place.
        self.assert_both_texts_kept([a], "Dentist moved to 9:30", "Dentist cancelled", (15, 5))
        self.assertIn("LOCATION:Room 4", self.server_events()["Dentist moved to 9:30"])
        settled = a.cycle()
        self.assertEqual(settled.returncode, 0, settled.stderr)
        self.assert_both_texts_kept([a], "Dentist moved to 9:30", "Dentist cancelled", (15, 5))

    def test_the_other_machines_cycle_between_the_merge_and_the_push_keeps_both_texts(self):
        a, b = self.machine("a"), self.machine("b")
        a.write_month({(15, 1): "Dentist"})
        a.cycle()
        b.cycle()
        a.write_month({(15, 1): "Dentist at 9:30"})
        b.write_month({(15, 1): "Dentist with Ann"})
        a.vdirsyncer("sync")
        self.assertEqual(a.merge().returncode, 0)
        self.assertEqual(b.cycle().returncode, 0)  # lands between a's merge and a's push
        a.vdirsyncer("sync")
        for m in (a, b, a, b):
            self.assertIn(m.cycle().returncode, (0, 3))
        self.assert_both_texts_kept([a, b], "Dentist at 9:30", "Dentist with Ann")
        self.assertEqual(a.month(), b.month())
        for m in (a, b):
            self.assertEqual(m.cycle().returncode, 0)

    def test_a_failed_push_and_a_later_phone_edit_keep_both_texts(self):
        a = self.machine("a")
        a.write_month({(15, 1): "Dentist"})
        a.cycle()
        uid = self.uid_of("Dentist")
        a.write_month({(15, 1): "Dentist moved to 9:30"})
        a.vdirsyncer("sync")
        self.assertEqual(a.merge().returncode, 0)
        self.server.stop()
        self.assertNotEqual(a.vdirsyncer("sync", may_fail=True).returncode, 0)
        self.server.start()
        self.phone("edit", uid, "Dentist cancelled", "-", "Room 4")
        merged = a.cycle()  # the pull meets the phone's edit
        self.assertEqual(merged.returncode, 3, merged.stderr)
        # Its own half-hour holds the event: the copy takes the day's first free one.
        self.assert_both_texts_kept([a], "Dentist moved to 9:30", "Dentist cancelled", (15, 2))
        self.assertIn("LOCATION:Room 4", self.server_events()["Dentist moved to 9:30"])
        self.assertEqual(a.cycle().returncode, 0)

    def assert_settled(self, *machines):
        """Each machine's next cycle changes nothing, and all hold the same month."""
        for m in machines:
            settled = m.cycle()
            self.assertEqual(settled.returncode, 0, settled.stderr)
        for m in machines[1:]:
            self.assertEqual(m.month(), machines[0].month())

    def test_one_empty_half_hour_typed_on_two_machines_keeps_both_texts_everywhere(self):
        a, b = self.machine("a"), self.machine("b")
        a.write_month({(15, 3): "Gym"})
        self.assertEqual(a.cycle().returncode, 0)
        self.assertEqual(b.cycle().returncode, 0)
        a.write_month({(15, 3): "Gym", (15, 5): "Lunch with Ann"})
        b.write_month({(15, 3): "Gym", (15, 5): "Lunch with Bob"})
        self.assertEqual(a.cycle().returncode, 0)
        # B's cycle finds A's text on the server first: it keeps the half-hour, B's is the copy.
        merged = b.cycle()
        self.assertEqual(merged.returncode, 3, merged.stderr)
        self.assertIn("Lunch with Bob", merged.stderr)
        self.assertEqual(a.cycle().returncode, 0)
        expected = {(15, 1): "Conflict: Lunch with Bob", (15, 3): "Gym", (15, 5): "Lunch with Ann"}
        self.assertEqual(b.month(), expected)
        self.assertEqual(a.month(), expected)
        self.assertEqual(sorted(self.server_events()), sorted(expected.values()))
        self.assert_settled(a, b)
        self.assertEqual(len(self.phone("dump").split("=====\n")) - 1, 3)

    def test_a_move_on_the_phone_and_a_new_text_in_the_calendar_both_stay(self):
        a, b = self.machine("a"), self.machine("b")
        a.write_month({(15, 1): "Dentist"})
        self.assertEqual(a.cycle().returncode, 0)
        self.assertEqual(b.cycle().returncode, 0)
        self.phone("move", self.uid_of("Dentist"), "19880115T100000")
        a.write_month({(15, 1): "Dentist, bring the X-rays"})
        merged = a.cycle()
        self.assertEqual(merged.returncode, 0, merged.stderr)
        self.assertNotIn("Conflict", merged.stderr)
        self.assertEqual(b.cycle().returncode, 0)
        self.assertEqual(a.month(), {(15, 5): "Dentist, bring the X-rays"})
        self.assertEqual(b.month(), a.month())
        [text] = self.server_events().values()
        self.assertIn("SUMMARY:Dentist\\, bring the X-rays", text)
        self.assertIn("DTSTART;TZID=UTC:19880115T100000", text)
        self.assert_settled(a, b)

    def test_a_move_on_the_phone_into_a_half_hour_typed_meanwhile_loses_neither(self):
        a, b = self.machine("a"), self.machine("b")
        a.write_month({(15, 1): "Dentist"})
        self.assertEqual(a.cycle().returncode, 0)
        self.assertEqual(b.cycle().returncode, 0)
        self.phone("move", self.uid_of("Dentist"), "19880115T100000")
        a.write_month({(15, 1): "Dentist", (15, 5): "Gym"})
        merged = a.cycle()
        self.assertEqual(merged.returncode, 3, merged.stderr)
        self.assertEqual(a.month(), {(15, 1): "Conflict: Gym", (15, 5): "Dentist"})
        self.assertEqual(b.cycle().returncode, 0)
        self.assertEqual(sorted(self.server_events()), ["Conflict: Gym", "Dentist"])
        self.assertIn("DTSTART;TZID=UTC:19880115T100000", self.server_events()["Dentist"])
        self.assert_settled(a, b)

    def test_a_meeting_made_on_the_phone_keeps_its_length_and_place(self):
        self.phone("save", stdin=event("phone-meeting-1", "19880120T140000Z", "Design review",
                                       "DTEND:19880120T150000Z\r\nLOCATION:Room 4\r\n"))
        a = self.machine("a")
        self.assertEqual(a.cycle().returncode, 0)
        self.assertEqual(a.month(), {(20, 13): "Design review"})
        a.write_month({(20, 13): "Design review, bring slides"})
        merged = a.cycle()
        self.assertEqual(merged.returncode, 0, merged.stderr)
        text = self.server_events()["Design review, bring slides"]
        self.assertIn("DTSTART:19880120T140000Z", text)
        self.assertIn("DTEND:19880120T150000Z", text)
        self.assertIn("LOCATION:Room 4", text)
        self.assertIn("UID:phone-meeting-1", text)

    def test_month_files_moved_away_are_refused_and_the_server_untouched(self):
        a = self.machine("a")
        a.write_month({(15, 1): "Dentist", (15, 5): "Lunch"})
        a.cycle()
        os.rename(os.path.join(a.data, "Jan88apt.dat"), os.path.join(self.root, "moved.dat"))
        merged = a.cycle()
        self.assertEqual(merged.returncode, 1)
        self.assertIn("--force", merged.stderr)
        self.assertEqual(sorted(self.server_events()), ["Dentist", "Lunch"])
        self.assertEqual(len(os.listdir(a.vdir)), 2)


class SyncProblemsTest(unittest.TestCase):
    """What the calendar cannot take stays where it is and is said once; nothing is deleted."""

    def setUp(self):
        if not CLI or not os.path.exists(CLI):
            self.fail("VARNOLIK_CLI does not name the built varnolik-cli")
        self.root = tempfile.mkdtemp(prefix="varnolik-sync-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.data = os.path.join(self.root, "data")
        self.vdir = os.path.join(self.root, "vdir")
        os.makedirs(self.data)
        os.makedirs(self.vdir)

    def sync(self):
        return subprocess.run([CLI, "-C", self.data, "sync", "--vdir", self.vdir], capture_output=True, text=True,
                              timeout=60, env={**os.environ, "TZ": "UTC"})

    def test_broken_inputs_are_reported_and_kept(self):
        with open(os.path.join(self.data, "Jan88apt.dat"), "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        files = {
            "notes.ics": "this is not iCalendar\n",
            "zone.ics": event("zone-1", "TZID=Nowhere/Special:19880115T110000", "Lost meeting").replace(
                "DTSTART:TZID=Nowhere/Special:", "DTSTART;TZID=Nowhere/Special:"),
            "good.ics": event("good-1", "19880115T120000Z", "Lunch"),
        }
        for name, text in files.items():
            with open(os.path.join(self.vdir, name), "w", newline="") as f:
                f.write(text)
        first = self.sync()
        self.assertEqual(first.returncode, 3, first.stderr)
        self.assertIn("notes.ics", first.stderr)
        self.assertIn("Nowhere/Special", first.stderr)
        self.assertEqual(read_month(os.path.join(self.data, "Jan88apt.dat")), {(15, 1): "Dentist", (15, 9): "Lunch"})
        for name, text in files.items():
            self.assertEqual(open(os.path.join(self.vdir, name), newline="").read(), text)
        second = self.sync()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("notes.ics", second.stderr)

        # A damaged state is a first run: it merges and deletes nothing.
        with open(os.path.join(self.data, ".varnolik.sync"), "w") as f:
            f.write("varnolik-sync 1\nlink\tzz\n")
        os.remove(os.path.join(self.vdir, "good.ics"))
        third = self.sync()
        self.assertIn("damaged", third.stderr)
        self.assertEqual(read_month(os.path.join(self.data, "Jan88apt.dat")), {(15, 1): "Dentist", (15, 9): "Lunch"})
        self.assertEqual(len([n for n in os.listdir(self.vdir) if n.endswith(".ics")]), 4)

    def test_a_conflict_on_a_full_day_keeps_the_vdirs_text_in_a_file_of_its_own(self):
        full = {(15, h): f"Busy {h}" for h in range(1, 23)}
        with open(os.path.join(self.data, "Jan88apt.dat"), "wb") as f:
            f.write(month_file(full))
        self.assertEqual(self.sync().returncode, 0)
        # The phone changes the 9:00 event, the calendar changes the same slot.
        [name] = [n for n in os.listdir(self.vdir) if n.endswith("19880115T0900.ics")]
        path = os.path.join(self.vdir, name)
        with open(path, newline="") as f:
            text = f.read()
        with open(path, "w", newline="") as f:
            f.write(text.replace("SUMMARY:Busy 3", "SUMMARY:Theirs"))
        full[(15, 3)] = "Mine"
        with open(os.path.join(self.data, "Jan88apt.dat"), "wb") as f:
            f.write(month_file(full))
        merged = self.sync()
        self.assertEqual(merged.returncode, 3, merged.stderr)
        summaries = []
        for n in sorted(os.listdir(self.vdir)):
            with open(os.path.join(self.vdir, n), newline="") as f:
                summaries += [l for l in f.read().split("\r\n") if l.startswith("SUMMARY:")]
        self.assertIn("SUMMARY:Mine", summaries)
        self.assertIn("SUMMARY:Theirs", summaries)
        self.assertEqual(read_month(os.path.join(self.data, "Jan88apt.dat"))[(15, 3)], "Mine")

    def vdir_file_with(self, summary):
        [name] = [n for n in os.listdir(self.vdir) if summary in open(os.path.join(self.vdir, n)).read()]
        return os.path.join(self.vdir, name)

    def settle(self):
        """A run once every stamp is old enough to be kept: the next run may then find all as it was."""
        time.sleep(2.1)
        settled = self.sync()
        self.assertEqual(settled.returncode, 0, settled.stderr)

    def assert_a_run_over_everything_agrees(self):
        """A run made to look at the whole vdir (its directory touched) changes nothing and keeps
        the same state, but for its stamps."""
        state = os.path.join(self.data, ".varnolik.sync")

        def sections():
            text = open(state).read()
            return text[text.index("\nrest\t"):]

        before = sections()
        os.utime(self.vdir)
        merged = self.sync()
        self.assertEqual(merged.stderr, "synced: nothing to change\n")
        self.assertEqual(sections(), before)

    def test_a_slot_typed_where_a_moved_event_came_from_gets_a_uid_of_its_own(self):
        month = os.path.join(self.data, "Jan88apt.dat")
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        self.assertEqual(self.sync().returncode, 0)
        # The phone moves Dentist to February; its UID still names January 15, 8:00.
        path = self.vdir_file_with("SUMMARY:Dentist")
        text = open(path, newline="").read().replace("DTSTART;TZID=UTC:19880115", "DTSTART;TZID=UTC:19880203")
        with open(path + ".tmp", "w", newline="") as f:
            f.write(text)
        os.rename(path + ".tmp", path)
        self.assertEqual(self.sync().returncode, 0)
        self.assertEqual(read_month(os.path.join(self.data, "Feb88apt.dat")), {(3, 1): "Dentist"})
        self.settle()
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Lunch"}))
        self.assertEqual(self.sync().returncode, 0)
        uids = []
        for name in os.listdir(self.vdir):
            uids += [l for l in open(os.path.join(self.vdir, name)).read().splitlines() if l.startswith("UID:")]
        self.assertEqual(len(uids), 2)
        self.assertEqual(len(set(uids)), 2, uids)
        self.assert_a_run_over_everything_agrees()

    def test_every_change_after_a_settled_run_is_seen(self):
        month = os.path.join(self.data, "Jan88apt.dat")
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist", (16, 1): "Gym"}))
        with open(os.path.join(self.vdir, "phone-1.ics"), "w", newline="") as f:
            f.write(event("phone-1", "19880115T120000Z", "Lunch"))
        self.assertEqual(self.sync().returncode, 0)
        self.settle()
        self.assertEqual(self.sync().stderr, "synced: nothing to change\n")

        # The phone's change comes as vdirsyncer writes it: a new file renamed over the old one.
        path = self.vdir_file_with("SUMMARY:Lunch")
        with open(path + ".tmp", "w", newline="") as f:
            f.write(event("phone-1", "19880115T120000Z", "Lunch with Ann"))
        os.rename(path + ".tmp", path)
        self.assertEqual(self.sync().returncode, 0)
        self.assertEqual(read_month(month)[(15, 9)], "Lunch with Ann")

        # In the calendar alone: a slot changed and one typed (the month file rewritten in place),
        # and a month file new. Only these months are read, and the rest of the state copied: a
        # run over everything finds nothing to change after it.
        self.settle()
        with open(month, "r+b") as f:
            f.write(month_file({(15, 1): "Doctor", (15, 9): "Lunch with Ann", (16, 1): "Gym", (17, 3): "Call Bob"}))
        with open(os.path.join(self.data, "Feb88apt.dat"), "wb") as f:
            f.write(month_file({(3, 1): "Dinner"}))
        self.assertEqual(self.sync().returncode, 0)
        for summary in ("Doctor", "Call Bob", "Dinner"):
            self.vdir_file_with("SUMMARY:" + summary)
        self.assertEqual(len(os.listdir(self.vdir)), 5)
        self.assert_a_run_over_everything_agrees()

        # A vdir file rewritten in place leaves its directory as it was; the calendar changed the
        # same slot: both texts are kept, the vdir's is not written over.
        self.settle()
        path = self.vdir_file_with("SUMMARY:Gym")
        text = open(path, newline="").read()
        with open(path, "w", newline="") as f:
            f.write(text.replace("SUMMARY:Gym", "SUMMARY:Swim"))
        with open(month, "r+b") as f:
            f.write(month_file({(15, 1): "Doctor", (15, 9): "Lunch with Ann", (16, 1): "Run"}))
        merged = self.sync()
        self.assertEqual(merged.returncode, 3, merged.stderr)
        self.assertEqual(read_month(month)[(16, 1)], "Run")
        self.assertIn("Conflict: Swim", read_month(month).values())

    def sync_on(self, day, status=0):
        """A sync with the clock set to noon of `day` (libfaketime preloaded; the files' own
        times left as they are)."""
        env = {**os.environ, "TZ": "UTC", **faketime_env(day, real_monotonic=True, real_file_times=True)}
        merged = subprocess.run([CLI, "-C", self.data, "sync", "--vdir", self.vdir], capture_output=True,
                                text=True, timeout=60, env=env)
        self.assertEqual(merged.returncode, status, merged.stderr)

    def slot(self, name, day, half_hour=5):
        path = os.path.join(self.data, name)
        return read_month(path).get((day, half_hour)) if os.path.exists(path) else None

    def test_a_series_comes_in_as_its_dates_come_into_reach_and_keeps_its_past(self):
        series = os.path.join(self.vdir, "standup.ics")
        with open(series, "w", newline="") as f:
            f.write(event("standup", "20200106T100000Z", "Standup", "RRULE:FREQ=WEEKLY\r\n"))
        # A series that begins beyond the window, in a file not named after its UID.
        with open(os.path.join(self.vdir, "later.ics"), "w", newline="") as f:
            f.write(event("course@phone", "20230301T140000Z", "Course", "RRULE:FREQ=WEEKLY;COUNT=4\r\n"))
        # A year back to two ahead: 2020-01-01 to 2023-01-01.
        self.sync_on("2021-01-01")
        self.assertEqual(self.slot("Jan2020apt.dat", 6), "Standup")
        self.assertEqual(self.slot("Jun2022apt.dat", 6), "Standup")
        self.assertIsNone(self.slot("Jun2024apt.dat", 3))
        self.assertIsNone(self.slot("Mar2023apt.dat", 1, 13))
        # A year and a half on, the files unchanged: the Mondays up to 2024-07-01 come in, and
        # the course.
        self.sync_on("2022-07-01")
        self.assertEqual(self.slot("Jun2024apt.dat", 3), "Standup")
        self.assertEqual(self.slot("Jan2020apt.dat", 6), "Standup")
        self.assertEqual(self.slot("Mar2023apt.dat", 1, 13), "Course")
        os.remove(os.path.join(self.vdir, "later.ics"))
        self.sync_on("2022-07-01")
        # The phone renames the series: its occurrences before 2021-07-01, no longer expanded,
        # stay in the calendar as they were.
        with open(series + ".tmp", "w", newline="") as f:
            f.write(event("standup", "20200106T100000Z", "Standup call", "RRULE:FREQ=WEEKLY\r\nSEQUENCE:1\r\n"))
        os.rename(series + ".tmp", series)
        self.sync_on("2022-07-01")
        self.assertEqual(self.slot("Jan2020apt.dat", 6), "Standup")
        self.assertEqual(self.slot("Jul2022apt.dat", 4), "Standup call")
        self.assertEqual(self.slot("Jun2024apt.dat", 3), "Standup call")
        self.assertEqual(os.listdir(self.vdir), ["standup.ics"])

    def test_occurrences_erased_in_the_calendar_stay_erased_whatever_the_file_is_called(self):
        # Three Mondays of the month after next, well inside the window of today.
        first = (datetime.date.today().replace(day=1) + datetime.timedelta(days=62)).replace(day=1)
        monday = first + datetime.timedelta(days=(7 - first.weekday()) % 7)
        name = month_file_name(monday.year, monday.month)
        series = event("standup@phone", f"{monday:%Y%m%d}T100000Z", "Standup", "RRULE:FREQ=WEEKLY;COUNT=3\r\n")
        with open(os.path.join(self.vdir, "abc.ics"), "w", newline="") as f:
            f.write(series)
        self.assertEqual(self.sync().returncode, 0)
        month = os.path.join(self.data, name)
        self.assertEqual(len(read_month(month)), 3)
        # All three erased in the calendar: none is sent, and none comes back when the phone
        # later changes the series, though a run over everything came between.
        with open(month, "wb") as f:
            f.write(month_file({}))
        self.assertEqual(self.sync().returncode, 3)
        self.settle()
        os.utime(self.vdir)
        self.assertEqual(self.sync().returncode, 0)
        with open(os.path.join(self.vdir, ".abc.tmp"), "w", newline="") as f:
            f.write(series.replace("SUMMARY:", "DESCRIPTION:room 4\r\nSUMMARY:"))
        os.rename(os.path.join(self.vdir, ".abc.tmp"), os.path.join(self.vdir, "abc.ics"))
        self.assertEqual(self.sync().returncode, 0)
        self.assertEqual(read_month(month), {})

    def sync_held_at_first_rename(self, meanwhile):
        return sync_held_at_first_rename(CLI, self.data, self.vdir, meanwhile, 2)

    def test_a_change_another_program_makes_while_a_sync_runs_is_taken_in_later(self):
        month = os.path.join(self.data, "Jan88apt.dat")
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        self.assertEqual(self.sync().returncode, 0)
        self.settle()
        # The phone's event comes in; the run that takes it is held for two seconds at its month
        # file's rename, and meanwhile vdirsyncer renames another event into the vdir.
        with open(os.path.join(self.vdir, "phone-2.ics"), "w", newline="") as f:
            f.write(event("phone-2", "19880116T120000Z", "Gym"))

        def vdirsyncer_meanwhile():
            time.sleep(1.0)
            with open(os.path.join(self.vdir, ".phone-3.tmp"), "w", newline="") as f:
                f.write(event("phone-3", "19880120T120000Z", "Call Ann"))
            os.rename(os.path.join(self.vdir, ".phone-3.tmp"), os.path.join(self.vdir, "phone-3.ics"))

        held = self.sync_held_at_first_rename(vdirsyncer_meanwhile)
        self.assertIn(held.returncode, (0, 3), held.stderr)
        self.assertEqual(self.sync().returncode, 0)
        self.assertEqual(read_month(month), {(15, 1): "Dentist", (16, 9): "Gym", (20, 9): "Call Ann"})

    def test_a_vdir_file_another_program_replaces_while_a_sync_runs_is_left_and_merged_later(self):
        month = os.path.join(self.data, "Jan88apt.dat")
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        self.assertEqual(self.sync().returncode, 0)
        self.settle()
        # The calendar changes Dentist, and a phone event comes in: the run that takes both is held
        # at its month file's rename while vdirsyncer brings the phone's change of Dentist.
        with open(month, "r+b") as f:
            f.write(month_file({(15, 1): "Dentist moved"}))
        with open(os.path.join(self.vdir, "phone-2.ics"), "w", newline="") as f:
            f.write(event("phone-2", "19880116T120000Z", "Gym"))
        path = self.vdir_file_with("SUMMARY:Dentist")
        theirs = open(path, newline="").read().replace("SUMMARY:Dentist", "SUMMARY:Dentist at home")

        def vdirsyncer_meanwhile():
            time.sleep(1.0)
            with open(path + ".tmp", "w", newline="") as f:
                f.write(theirs)
            os.rename(path + ".tmp", path)

        held = self.sync_held_at_first_rename(vdirsyncer_meanwhile)
        self.assertEqual(held.returncode, 3, held.stderr)
        self.assertIn("changed by another program while the sync ran", held.stderr)
        self.assertEqual(open(path, newline="").read(), theirs)
        # The next run finds a change on both sides: both texts stay.
        merged = self.sync()
        self.assertEqual(merged.returncode, 3, merged.stderr)
        self.assertEqual(read_month(month), {(15, 1): "Dentist moved", (15, 2): "Conflict: Dentist at home",
                                             (16, 9): "Gym"})
        self.assertEqual(self.sync().returncode, 0)
        summaries = sorted(l for n in os.listdir(self.vdir) for l in open(os.path.join(self.vdir, n)).read().splitlines()
                           if l.startswith("SUMMARY:"))
        self.assertEqual(summaries, ["SUMMARY:Conflict: Dentist at home", "SUMMARY:Dentist moved", "SUMMARY:Gym"])

    def test_a_state_grown_past_sixteen_megabytes_is_still_read(self):
        month = os.path.join(self.data, "Jan88apt.dat")
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist", (16, 1): "Gym"}))
        self.assertEqual(self.sync().returncode, 0)
        # What twelve years of full months would weigh, made of lines the state may hold.
        state = os.path.join(self.data, ".varnolik.sync")
        lines = open(state).read().splitlines(keepends=True)
        assert lines[-1].startswith("end\t")
        padding = [f"erased\tseries-{n:08d}\t19880115T{n % 24:02d}0000Z\n" for n in range(440000)]
        # They go with the rest (the files without a link, the erased occurrences), whose first
        # line counts its files, lines and bytes, and gives the checksum (64-bit FNV-1a) of the
        # head's lines and the rest's.
        [rest] = [n for n, line in enumerate(lines) if line.startswith("rest\t")]
        _, files, count, size, _ = lines[rest].rstrip("\n").split("\t")
        size = int(size)
        body = lines[:rest + 1] + padding + lines[rest + 1:-1]
        checksum = 0xCBF29CE484222325
        for byte in "".join(line for line in lines[1:rest] if line.startswith("window\t")).encode() + "".join(body[rest + 1:]).encode()[:size + sum(map(len, padding))]:
            checksum = ((checksum ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        body[rest] = (f"rest\t{files}\t{int(count) + len(padding)}\t{size + sum(map(len, padding))}"
                      f"\t{checksum:016x}\n")
        with open(state, "w") as f:
            f.writelines(body + [f"end\t{len(body)}\n"])
        self.assertGreater(os.path.getsize(state), 16 << 20)
        # Gym erased in the calendar: a state that could not be read would make this a first
        # run, which puts Gym back from the vdir.
        with open(month, "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        merged = self.sync()
        self.assertEqual(merged.returncode, 0, merged.stderr)
        self.assertEqual(read_month(month), {(15, 1): "Dentist"})
        self.assertEqual(len(os.listdir(self.vdir)), 1)
        self.assertEqual(self.sync().stderr, "synced: nothing to change\n")

    def test_it_syncs_while_the_calendar_holds_the_directory_and_refuses_beside_another_sync(self):
        with open(os.path.join(self.data, "Jan88apt.dat"), "wb") as f:
            f.write(month_file({(15, 1): "Dentist"}))
        # The calendar's two locks: the directory itself and its lock file, which names it.
        directory = os.open(self.data, os.O_RDONLY)
        self.addCleanup(os.close, directory)
        fcntl.flock(directory, fcntl.LOCK_EX | fcntl.LOCK_NB)
        calendar = os.open(os.path.join(self.data, ".varnolik.lock"), os.O_RDWR | os.O_CREAT, 0o644)
        self.addCleanup(os.close, calendar)
        fcntl.flock(calendar, fcntl.LOCK_EX | fcntl.LOCK_NB)
        os.write(calendar, f"{os.getpid()} varnolik\n".encode())
        merged = self.sync()
        self.assertEqual(merged.returncode, 0, merged.stderr)
        self.assertEqual(merged.stderr, "1988-01-15 08:00 Dentist: typed in the calendar: added to the vdir\n"
                                        "synced: 1 changes to the vdir, 0 to the month files\n")
        self.assertEqual(len(os.listdir(self.vdir)), 1)
        self.assertTrue(os.path.exists(os.path.join(self.data, ".varnolik.sync")))
        # Another sync at work in the directory holds the lock import and sync share.
        other = os.open(os.path.join(self.data, ".varnolik.cli.lock"), os.O_RDWR | os.O_CREAT, 0o644)
        self.addCleanup(os.close, other)
        fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
        os.write(other, b"4242 varnolik-cli sync\n")
        with open(os.path.join(self.data, "Jan88apt.dat"), "wb") as f:
            f.write(month_file({(15, 1): "Dentist", (16, 1): "Gym"}))
        refused = self.sync()
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stderr, "varnolik-cli: varnolik-cli sync is already at work in this directory "
                                         "(process 4242); nothing synced\n")
        self.assertEqual(len(os.listdir(self.vdir)), 1)

    def test_a_data_directory_that_is_not_there_is_named_so(self):
        missing = os.path.join(self.data, "nowhere")
        run = subprocess.run([CLI, "-C", missing, "sync", "--vdir", self.vdir], capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, f"varnolik-cli: {missing}: no such directory; nothing synced\n")
        self.assertFalse(os.path.exists(missing))

    def test_a_sync_killed_anywhere_converges_to_the_uninterrupted_result(self):
        def prepare(root):
            data, vdir = os.path.join(root, "data"), os.path.join(root, "vdir")
            os.makedirs(data)
            os.makedirs(vdir)
            with open(os.path.join(data, ".varnolik.id"), "w") as f:  # the same UIDs in every copy
                f.write("0123456789abcdef0123456789abcdef\n")
            for month, name in ((1, "Jan88apt.dat"), (2, "Feb88apt.dat"), (3, "Mar88apt.dat")):
                slots = {(day, h): f"Typed {month}-{day}-{h}" for day in range(1, 28, 2) for h in (1, 7, 15)}
                with open(os.path.join(data, name), "wb") as f:
                    f.write(month_file(slots))
                for day in range(2, 28, 3):
                    with open(os.path.join(vdir, f"phone-{month}-{day}.ics"), "w") as f:
                        f.write(event(f"phone-{month}-{day}", f"1988{month:02d}{day:02d}T100000Z",
                                      f"Phone {month}-{day}"))
            return data, vdir

        def outcome(data, vdir):
            months = {n: open(os.path.join(data, n), "rb").read() for n in sorted(os.listdir(data))
                      if n.endswith("apt.dat")}
            events = set()
            for n in os.listdir(vdir):
                if not n.endswith(".ics"):
                    continue
                lines = open(os.path.join(vdir, n)).read().splitlines()
                events.add((n, tuple(l for l in lines if l.startswith(("SUMMARY", "DTSTART", "UID")))))
            return months, events

        def run(data, vdir):
            return subprocess.Popen([CLI, "-C", data, "sync", "--vdir", vdir], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env={**os.environ, "TZ": "UTC"})

        reference_root = os.path.join(self.root, "reference")
        data, vdir = prepare(reference_root)
        self.assertEqual(run(data, vdir).wait(), 0)
        expected = outcome(data, vdir)
        started = time.monotonic()
        run(data, vdir).wait()
        whole_run = time.monotonic() - started

        chance = random.Random(1988)
        interrupted = 0
        for attempt in range(12):
            root = os.path.join(self.root, f"killed-{attempt}")
            data, vdir = prepare(root)
            process = run(data, vdir)
            time.sleep(chance.uniform(0, whole_run))
            interrupted += process.poll() is None
            process.send_signal(signal.SIGKILL)
            process.wait()
            for name in os.listdir(data):
                if name.endswith("apt.dat"):
                    read_month(os.path.join(data, name))  # every month file whole
            finished = run(data, vdir).wait()
            self.assertIn(finished, (0, 3))
            with self.subTest(attempt=attempt):
                self.assertEqual(outcome(data, vdir), expected)
                self.assertEqual(run(data, vdir).wait(), 0)
        # Most kills land inside the run (it is timed above); a run that always ended first
        # would show nothing.
        self.assertGreaterEqual(interrupted, 3)


if __name__ == "__main__":
    unittest.main()
