"""What each command loads. list, notes, search, remind and every --help load neither libical nor
ICU; import, export and sync load both, from the program's own iCalendar module beside it. A
program whose module is missing still does everything else, and an iCalendar command then says
which file it could not load, with status 1."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from cli_support import CLI, DataDir, run_cli

ICAL_LIBRARIES = re.compile(r"^(libical|libicu)")


def loaded(test, args, data_dir, program=None):
    """The run and the names of the shared objects the dynamic loader opened for it."""
    trace = tempfile.mkdtemp(prefix="varnolik-ld-")
    test.addCleanup(shutil.rmtree, trace, True)
    env = {"LD_DEBUG": "files", "LD_DEBUG_OUTPUT": os.path.join(trace, "ld")}
    if program:
        run = run_cli_as(program, args, data_dir, env)
    else:
        run = run_cli(args, data_dir, env_extra=env)
    names = set()
    for path in glob.glob(os.path.join(trace, "ld.*")):
        with open(path, errors="replace") as f:
            names |= {os.path.basename(m) for m in re.findall(r"file=(\S+)", f.read())}
    return run, names


def run_cli_as(program, args, data_dir, env):
    full = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}
    full.update(env, TZ="Europe/Berlin")
    return subprocess.run([program, "-C", data_dir] + list(args), env=full, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)


class LibrariesTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)
        self.dir.write_month(1988, 1, {(15, 4): "Dentist"})
        self.ics = self.dir.join("in.ics")
        with open(self.ics, "w") as f:
            f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:a@t\r\n"
                    "DTSTAMP:19880101T000000Z\r\nDTSTART:19880116T100000\r\nSUMMARY:Lunch\r\n"
                    "END:VEVENT\r\nEND:VCALENDAR\r\n")
        self.vdir = tempfile.mkdtemp(prefix="varnolik-vdir-")
        self.addCleanup(shutil.rmtree, self.vdir, True)

    def test_only_the_icalendar_commands_load_libical_and_icu(self):
        plain = [["list", "--from", "1988-01-15"], ["notes"], ["search", "Dentist"],
                 ["remind", "--dry-run", "--within", "1h"], ["import", "--help"], ["help", "sync"], ["--version"]]
        icalendar = [["export"], ["import", "--dry-run", self.ics], ["sync", "--dry-run", "--vdir", self.vdir]]
        for args in plain + icalendar:
            with self.subTest(args=args):
                run, names = loaded(self, args, self.dir.path)
                self.assertIn(run.returncode, (0, 1, 3), run.stderr.decode())
                self.assertNotIn("Traceback", run.stderr.decode())
                ical = sorted(n for n in names if ICAL_LIBRARIES.match(n))
                if args in plain:
                    self.assertEqual(ical, [], "loaded for " + " ".join(args))
                else:
                    self.assertEqual(run.returncode, 0, run.stderr.decode())
                    self.assertIn("varnolik-ical.so", names)
                    self.assertTrue(any(n.startswith("libical.so") for n in ical), ical)
                    self.assertTrue(any(n.startswith("libicuuc.so") for n in ical), ical)

    def test_without_its_module_the_program_says_what_is_missing(self):
        alone = tempfile.mkdtemp(prefix="varnolik-alone-")
        self.addCleanup(shutil.rmtree, alone, True)
        program = os.path.join(alone, "bin", "varnolik-cli")
        os.mkdir(os.path.dirname(program))
        shutil.copy2(CLI, program)

        listed, _ = loaded(self, ["list", "--from", "1988-01-15", "--days", "1"], self.dir.path, program)
        self.assertEqual(listed.returncode, 0, listed.stderr.decode())
        self.assertIn(b"Dentist", listed.stdout)

        before = sorted(os.listdir(self.dir.path))
        imported, _ = loaded(self, ["import", self.ics], self.dir.path, program)
        self.assertEqual(imported.returncode, 1)
        error = imported.stderr.decode()
        self.assertRegex(error, r"^varnolik-cli: cannot load the iCalendar module " + re.escape(alone) +
                         r"/lib/varnolik/modules/varnolik-ical\.so: ")
        self.assertEqual(sorted(os.listdir(self.dir.path)), before, "nothing written")


if __name__ == "__main__":
    unittest.main()
