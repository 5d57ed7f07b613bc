"""The README's crontab examples work as written after cmake --install: each job is run as cron
runs it (/bin/sh -c, with cron's environment, PATH=/usr/bin:/bin, and the crontab's own
assignments), with the installed programs in /usr/local/bin, where cmake --install puts them by
default; /usr/local/bin is the install's bin directory only inside a mount namespace of the test's
own. Needs root, as the suite does."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("VARNOLIK_BUILD_DIR", "")
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
INSTALLED_BIN = "/usr/local/bin"
CRON_ENVIRONMENT = {"PATH": "/usr/bin:/bin", "SHELL": "/bin/sh", "LOGNAME": "root"}
CRON_JOB = re.compile(r"^([*0-9/,-]+\s+){5}(?P<command>.+)$")
ASSIGNMENT = re.compile(r"^(?P<name>[A-Za-z_][A-Za-z0-9_]*)=(?P<value>.*)$")


def crontabs(text):
    """Each indented block of the README that holds a crontab job: its assignments and jobs."""
    blocks, block = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("    ") and (CRON_JOB.match(line[4:]) or ASSIGNMENT.match(line[4:])):
            block.append(line[4:])
            continue
        if any(CRON_JOB.match(entry) for entry in block):
            assignments = dict(ASSIGNMENT.match(entry).group("name", "value") for entry in block
                               if ASSIGNMENT.match(entry))
            jobs = [CRON_JOB.match(entry).group("command") for entry in block if CRON_JOB.match(entry)]
            blocks.append((assignments, jobs))
        block = []
    return blocks


class CronExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise AssertionError("VARNOLIK_BUILD_DIR comes from ctest")
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            raise AssertionError("the cron test mounts in a namespace of its own: run it as root")
        cls.work = tempfile.mkdtemp(prefix="varnolik-cron-")
        prefix = os.path.join(cls.work, "prefix")
        installed = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                                   capture_output=True, text=True, timeout=120)
        if installed.returncode != 0:
            raise AssertionError(installed.stdout + installed.stderr)
        cls.bin = os.path.join(prefix, "bin")
        with open(README) as f:
            cls.crontabs = crontabs(f.read())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_as_cron(self, assignments, command, home):
        """The job's command as cron runs it, with the install in /usr/local/bin."""
        environment = {**CRON_ENVIRONMENT, "HOME": home, **assignments}
        job = ["env", "-i", *(f"{name}={value}" for name, value in environment.items()), "/bin/sh", "-c", command]
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                               'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", self.bin, INSTALLED_BIN,
                               *job], capture_output=True, text=True, timeout=60)

    def job(self, program):
        found = [(assignments, command) for assignments, jobs in self.crontabs for command in jobs
                 if program in command]
        self.assertEqual(len(found), 1, f"one crontab example runs {program}: {self.crontabs}")
        return found[0]

    def test_the_reminder_job_runs(self):
        assignments, command = self.job("varnolik-cli remind")
        home = os.path.join(self.work, "home-remind")
        os.makedirs(os.path.join(home, "calendar"))
        open(os.path.join(home, "calendar", "notepad.dat"), "wb").close()  # a calendar, still empty
        run = self.run_as_cron(assignments, command, home)
        self.assertEqual((run.returncode, run.stderr), (0, ""), command)

    def test_the_sync_cycle_job_finds_its_programs(self):
        assignments, command = self.job("varnolik-sync-cycle")
        home = os.path.join(self.work, "home-sync")
        # A stand-in for the cycle script that only asks for the programs the README's script
        # runs: the real cycle needs a server for vdirsyncer.
        os.makedirs(os.path.join(home, "bin"))
        script = os.path.join(home, "bin", "varnolik-sync-cycle")
        with open(script, "w") as f:
            f.write("#!/bin/sh\ncommand -v varnolik-cli && command -v vdirsyncer && varnolik-cli --version\n")
        os.chmod(script, 0o755)
        run = self.run_as_cron(assignments, command, home)
        self.assertEqual(run.returncode, 0, command + "\n" + run.stdout + run.stderr)
        self.assertIn(f"{INSTALLED_BIN}/varnolik-cli\n", run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
