"""The manual page: installed beside the program by cmake --install, formatted without a
warning, and saying what the program does (every command and option its --help names, the exit
statuses, the files)."""

import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "varnolik-cli.1")
CLI = os.environ.get("VARNOLIK_CLI", "")


class ManualPageTest(unittest.TestCase):
    def test_installed_with_the_program(self):
        build_dir = os.path.dirname(os.path.dirname(os.path.dirname(CLI)))
        prefix = tempfile.mkdtemp(prefix="varnolik-cli-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        run = subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertTrue(filecmp.cmp(os.path.join(prefix, "bin", "varnolik-cli"), CLI, shallow=False))
        self.assertTrue(filecmp.cmp(os.path.join(prefix, "share", "man", "man1", "varnolik-cli.1"), SOURCE_PAGE,
                                    shallow=False))
        version = subprocess.run([os.path.join(prefix, "bin", "varnolik-cli"), "--version"], capture_output=True,
                                 text=True, timeout=10)
        self.assertEqual(version.returncode, 0)
        self.assertTrue(version.stdout.startswith("varnolik-cli "))

    def test_formats_cleanly_and_says_it_all(self):
        checked = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", SOURCE_PAGE], capture_output=True, text=True,
                                 timeout=60)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""), "groff warnings")
        shown = subprocess.run(["groff", "-man", "-rHY=0", "-Tutf8", "-P-cbou", SOURCE_PAGE], capture_output=True, text=True,
                               timeout=60).stdout
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS", "FILES",
                        "EXAMPLES"):
            self.assertIn(f"\n{heading}\n", shown, f"the {heading} section")
        flowing = " ".join(shown.split())
        for text in ("30 minutes", "Friday January 15,1988", "2.3 Call the bank",
                     # import's placing rules
                     "from 8:00 to 6:59 pm", "“10:15 Standup”", "“All day Holiday”", "“19:30 Dinner”",
                     "code page 437", "32 bytes", "--replace", "VTIMEZONE", "Windows zone name",
                     "a year before today to two years after",
                     # sync
                     "“Conflict: ”", "new UID", "--force", "vdirsyncer sync",
                     # the files
                     ".varnolik.lock", ".varnolik.id", ".varnolik.uids", ".varnolik.sync", ".varnolik.remind",
                     "varnolik-remind.service"):
            self.assertIn(text, flowing)

    def test_says_every_command_and_option_that_help_names(self):
        shown = subprocess.run(["groff", "-man", "-rHY=0", "-Tutf8", "-P-cbou", SOURCE_PAGE], capture_output=True, text=True,
                               timeout=60).stdout
        flowing = " ".join(shown.split())
        synopsis = shown[shown.index("\nSYNOPSIS\n"):shown.index("\nDESCRIPTION\n")]
        top = subprocess.run([CLI, "--help"], capture_output=True, text=True, timeout=10).stdout
        commands = re.findall(r"^  (\w+)  ", top.split("Subcommands:")[1], re.M)
        self.assertEqual(len(commands), 8, top)
        for command in commands:
            with self.subTest(command=command):
                self.assertIn(f"varnolik-cli [-C DIR] {command}", synopsis)
                self.assertIn(f"\n   {command}\n", shown, "a subsection of its own")
                usage = subprocess.run([CLI, command, "--help"], capture_output=True, text=True, timeout=10).stdout
                for option in re.findall(r"^  (?:-\w,)?(--[\w-]+|-\w)\b", usage, re.M):
                    if option != "--help":
                        self.assertIn(option, flowing)
                        self.assertIn(option, synopsis[synopsis.index(f"] {command}"):])

    def test_help_names_every_command_and_the_exit_statuses(self):
        run = subprocess.run([CLI, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 0)
        for text in ("list", "notes", "export", "import", "sync", "remind", "search", "Exit statuses", "-C"):
            self.assertIn(text, run.stdout)
        for command in ("list", "notes", "export", "import", "sync", "remind", "search"):
            run = subprocess.run([CLI, command, "--help"], capture_output=True, text=True, timeout=10)
            self.assertEqual(run.returncode, 0, command)


if __name__ == "__main__":
    unittest.main()
