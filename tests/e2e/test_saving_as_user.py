"""Saving as a user expects of a file, run by the real calendar as uid 65534 in tmux: a file
that cannot be read is never replaced and is named on the screen, a writable file in a directory
the user may not write is written in place, symbolic and hard links keep pointing at the file
that gets the change, a read-only mode is obeyed, and the mode of a replaced file stays. Each case
for a month file and for the note pad. Also the way out: F10 again while a failed save is shown
quits with a recovery file in the state directory, named on standard error, status 3."""

import os
import shutil
import signal
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_term import TODAY_HEADER, CalendarCase, Term, faketime_prefix, shell_quote  # noqa: E402
from varnolik_files import month_file_name, month_record, note_pad_bytes, slot_number  # noqa: E402

NOBODY = 65534
MONTH = month_file_name(1988, 9)  # the month of Term's today
DENTIST_SLOT = slot_number(28, 1)


OLD_MONTH = month_record(slot_number(28, 3), "Lunch with Ann")
OLD_NOTES = note_pad_bytes({4: "Old note"})
NEW_MONTH = month_record(DENTIST_SLOT, "Dentist") + OLD_MONTH
NEW_NOTES = note_pad_bytes({1: "Call the bank", 4: "Old note"})


class NobodyTerm(Term):
    """The calendar run as uid 65534 with a state directory of its own; standard error kept."""

    def __init__(self, root, no_temporary_directories=False, **options):
        self.root = root
        self.state_home = os.path.join(root, "state")
        self.err_file = os.path.join(root, "stderr")
        self.no_temporary_directories = no_temporary_directories
        super().__init__(data_dir=os.path.join(root, "cal"), **options)

    def sealed(self, command):
        """The command in a mount namespace of its own where /tmp and /var/tmp take no file (the
        case's root, inside /tmp, stays writable): a recovery copy has nowhere to go."""
        root = shell_quote(self.root)
        setup = ("mount --make-rprivate / && mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
                 f"mount --bind {root} {root} && mount -o remount,bind,rw {root} && "
                 "mount -t tmpfs -o ro none /var/tmp")
        return f"unshare -m sh -c {shell_quote(setup + ' && ' + command)}"

    def launch_command(self):
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        env = {"LANG": self.lang, "LC_ALL": self.lang, "TERM": self.term, "XDG_STATE_HOME": self.state_home}
        exports = " ".join(f"{k}={shell_quote(v)}" for k, v in env.items())
        run = (f"setpriv --reuid={NOBODY} --regid={NOBODY} --clear-groups env -u HOME -u TMPDIR "
               f"{faketime_prefix(self.today)} {shell_quote(self.binary)} 2> {shell_quote(self.err_file)}")
        if self.no_temporary_directories:
            run = self.sealed(run)
        return (f"cd {shell_quote(self.data_dir)} && export {exports} && {run}; "
                f"echo $? > {shell_quote(self.status_file)}")

    def stderr(self):
        with open(self.err_file) as f:
            return f.read()


class UserFiles:
    """A root for one case: cal/ (the data directory), sync/ beside it, state/; owned by nobody
    unless a case says otherwise."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="varnolik-user-")
        os.chmod(self.root, 0o755)
        for name in ("cal", "sync", "state"):
            os.mkdir(self.path(name))
            os.chown(self.path(name), NOBODY, NOBODY)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def put(self, relative, data, mode=0o644, owner=NOBODY):
        path = self.path(relative)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, owner, owner)
        os.chmod(path, mode)
        return path

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class SavingAsUser(CalendarCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("changing to uid 65534 needs root")
        if shutil.which("setpriv") is None:
            self.fail("setpriv is not installed")

    def files(self):
        files = UserFiles()
        self.addCleanup(files.cleanup)
        return files

    def calendar(self, files, **options):
        term = NobodyTerm(files.root, **options)
        self.addCleanup(term.cleanup)
        term.start()
        term.send("x")
        term.wait_for(TODAY_HEADER)
        return term

    def type_appointment(self, term):
        term.send("ins", "Dentist", "enter")
        term.wait_until(lambda: "Dentist" in term.row(11), what="Dentist at 8:00")

    def type_note(self, term):
        term.send("f5")
        term.wait_for("NOTE PAD")
        term.send("ins", "Call the bank", "enter", "esc")
        term.wait_for(TODAY_HEADER)

    def quit(self, term, status=0):
        term.send("f10")
        self.assertEqual(term.exit_status(), status, term.stderr())

    def refused(self, term, text):
        term.send("f10")
        term.wait_until(lambda: text in term.row(22), what=f"{text!r} on row 22")
        self.assertIn("F10 again quits", term.row(22))

    def no_leftovers(self, files):
        self.assertEqual(sorted(n for n in os.listdir(files.path("cal")) if n.startswith(".")
                                and n != ".exit-status" and n != ".varnolik.lock"), [])
        journals = [n for n in os.listdir(files.path("state", "varnolik"))
                    if n.endswith(".journal")] if os.path.isdir(files.path("state", "varnolik")) else []
        self.assertEqual(journals, [], "a journal outlived its write")

    # 1. A file that exists but cannot be read.
    def test_unreadable_file_is_named_and_never_replaced(self):
        for store in ("month", "notes"):
            with self.subTest(store=store):
                files = self.files()
                name, old = (MONTH, OLD_MONTH) if store == "month" else ("notepad.dat", OLD_NOTES)
                files.put(f"cal/{name}", old, mode=0o000)
                term = self.calendar(files)
                message = f"Cannot read {name}: Permission denied"
                if store == "month":
                    term.wait_until(lambda: term.row(22).strip() == message, what="the month's read problem")
                    self.type_appointment(term)
                else:
                    term.send("f5")
                    term.wait_until(lambda: term.row(20).strip() == message, what="the note pad's read problem")
                    term.send("ins", "Call the bank", "enter", "esc")
                    term.wait_for(TODAY_HEADER)
                self.refused(term, message)
                self.assertEqual(files.read(f"cal/{name}"), old)
                self.assertEqual(stat.S_IMODE(os.stat(files.path("cal", name)).st_mode), 0)
                self.quit(term, 3)
                self.assertEqual(files.read(f"cal/{name}"), old, "the unreadable file was replaced")

    # 3. A file the user may write in a directory the user may not.
    def test_writable_file_in_a_directory_that_takes_no_new_file_is_written_in_place(self):
        for store in ("month", "notes"):
            with self.subTest(store=store):
                files = self.files()
                name, old, new = ((MONTH, OLD_MONTH, NEW_MONTH) if store == "month"
                                  else ("notepad.dat", OLD_NOTES, NEW_NOTES))
                other = "notepad.dat" if store == "month" else MONTH
                files.put(f"cal/{name}", old, mode=0o600)
                files.put(f"cal/{other}", b"", mode=0o600)
                files.put("cal/.varnolik.lock", b"", mode=0o600)
                os.chown(files.path("cal"), 0, 0)
                os.chmod(files.path("cal"), 0o755)
                inode = os.stat(files.path("cal", name)).st_ino
                term = self.calendar(files)
                self.type_appointment(term) if store == "month" else self.type_note(term)
                self.quit(term)
                self.assertEqual(files.read(f"cal/{name}"), new)
                self.assertEqual(os.stat(files.path("cal", name)).st_ino, inode)
                self.no_leftovers(files)

    # 4. Symbolic and hard links.
    def test_links_keep_pointing_at_the_file_that_gets_the_change(self):
        for store in ("month", "notes"):
            for link in ("symbolic", "hard"):
                with self.subTest(store=store, link=link):
                    files = self.files()
                    name, old, new = ((MONTH, OLD_MONTH, NEW_MONTH) if store == "month"
                                      else ("notepad.dat", OLD_NOTES, NEW_NOTES))
                    real = files.put("sync/real.dat", old, mode=0o640)
                    if link == "symbolic":
                        os.symlink("../sync/real.dat", files.path("cal", name))
                    else:
                        os.link(real, files.path("cal", name))
                    term = self.calendar(files)
                    self.type_appointment(term) if store == "month" else self.type_note(term)
                    self.quit(term)
                    self.assertEqual(files.read("sync/real.dat"), new, "the link's target missed the change")
                    if link == "symbolic":
                        self.assertTrue(os.path.islink(files.path("cal", name)))
                        self.assertEqual(os.readlink(files.path("cal", name)), "../sync/real.dat")
                    else:
                        self.assertTrue(os.path.samefile(real, files.path("cal", name)), "the hard link split")
                        self.assertEqual(os.stat(real).st_nlink, 2)
                    self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o640)
                    self.assertEqual(sorted(os.listdir(files.path("sync"))), ["real.dat"])
                    self.no_leftovers(files)

    # 5. A mode that forbids writing; and the mode of a file that may be replaced stays.
    def test_read_only_file_is_not_written_and_a_replaced_file_keeps_its_mode(self):
        for store in ("month", "notes"):
            with self.subTest(store=store):
                files = self.files()
                name, old, new = ((MONTH, OLD_MONTH, NEW_MONTH) if store == "month"
                                  else ("notepad.dat", OLD_NOTES, NEW_NOTES))
                files.put(f"cal/{name}", old, mode=0o444)
                term = self.calendar(files)
                self.type_appointment(term) if store == "month" else self.type_note(term)
                self.refused(term, f"Cannot save {name}: read-only")
                self.assertEqual(files.read(f"cal/{name}"), old)
                self.assertEqual(stat.S_IMODE(os.stat(files.path("cal", name)).st_mode), 0o444)
                # Once the user allows it, the save goes through and keeps the mode given.
                os.chmod(files.path("cal", name), 0o604)
                term.send("space")
                self.quit(term)
                self.assertEqual(files.read(f"cal/{name}"), new)
                self.assertEqual(stat.S_IMODE(os.stat(files.path("cal", name)).st_mode), 0o604)
                self.assertEqual(os.stat(files.path("cal", name)).st_uid, NOBODY)
                self.no_leftovers(files)

    def test_an_empty_month_that_cannot_be_created_is_no_failure(self):
        files = self.files()
        os.chown(files.path("cal"), 0, 0)
        os.chmod(files.path("cal"), 0o755)
        term = self.calendar(files)
        term.send("f2")
        term.wait_for("October 28,1988")
        term.send("f3")
        term.wait_for(TODAY_HEADER)
        self.assertEqual(term.row(22).strip(), "")
        self.quit(term)
        self.assertEqual(sorted(os.listdir(files.path("cal"))), [".exit-status"])

    # 2. A way out: an undone change leaves nothing to save, and F10 twice keeps a copy.
    def test_an_undone_change_leaves_nothing_to_save(self):
        files = self.files()
        files.put(f"cal/{MONTH}", OLD_MONTH, mode=0o444)
        term = self.calendar(files)
        self.type_appointment(term)
        term.send("f2")
        term.wait_until(lambda: "Cannot save Sep88apt.dat: read-only" in term.row(22), what="the refusal")
        term.send("del")
        term.wait_until(lambda: "Dentist" not in term.row(11), what="Dentist erased")
        term.send("f2")
        term.wait_for("October 28,1988")
        term.send("f1")
        term.wait_for(TODAY_HEADER)
        self.quit(term)
        self.assertEqual(files.read(f"cal/{MONTH}"), OLD_MONTH)

    def test_f10_again_keeps_a_recovery_copy_named_on_standard_error(self):
        files = self.files()
        files.put(f"cal/{MONTH}", OLD_MONTH, mode=0o444)
        files.put("cal/notepad.dat", OLD_NOTES, mode=0o444)
        term = self.calendar(files)
        self.type_appointment(term)
        self.type_note(term)
        self.refused(term, "Cannot save Sep88apt.dat: read-only")
        self.quit(term, 3)
        state = files.path("state", "varnolik")
        prefix = files.path("cal").replace("/", "%") + "%"
        month_copy = os.path.join(state, prefix + MONTH)
        notes_copy = os.path.join(state, prefix + "notepad.dat")
        with open(month_copy, "rb") as f:
            self.assertEqual(f.read(), NEW_MONTH)
        with open(notes_copy, "rb") as f:
            self.assertEqual(f.read(), NEW_NOTES)
        self.assertIn(f"Cannot save Sep88apt.dat: read-only; a copy is in {month_copy}", term.stderr())
        self.assertIn(f"Cannot save notepad.dat: read-only; a copy is in {notes_copy}", term.stderr())
        self.assertEqual(files.read(f"cal/{MONTH}"), OLD_MONTH)
        self.assertEqual(files.read("cal/notepad.dat"), OLD_NOTES)

    def test_without_a_place_for_the_copy_the_program_stays(self):
        files = self.files()
        files.put(f"cal/{MONTH}", OLD_MONTH, mode=0o444)
        os.chown(files.path("state"), 0, 0)  # the user cannot make state/varnolik
        term = self.calendar(files, no_temporary_directories=True)
        self.type_appointment(term)
        self.refused(term, "Cannot save Sep88apt.dat: read-only")
        term.send("f10")
        term.wait_until(lambda: "No copy kept either" in term.row(22), what="the failed copy on row 22")
        time.sleep(0.3)
        self.assertFalse(os.path.exists(term.status_file), "the program ended with the work unsaved")
        self.assertIn("Dentist", term.row(11))
        os.chown(files.path("state"), NOBODY, NOBODY)
        self.quit(term, 3)

    def test_a_stop_signal_whose_save_fails_keeps_a_recovery_copy(self):
        files = self.files()
        files.put(f"cal/{MONTH}", OLD_MONTH, mode=0o444)
        term = self.calendar(files)
        self.type_appointment(term)
        os.kill(term.pid(), signal.SIGTERM)
        self.assertEqual(term.exit_status(), 128 + signal.SIGTERM)
        copy = os.path.join(files.path("state", "varnolik"), files.path("cal").replace("/", "%") + "%" + MONTH)
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), NEW_MONTH)
        self.assertIn(f"a copy is in {copy}", term.stderr())


if __name__ == "__main__":
    unittest.main()
