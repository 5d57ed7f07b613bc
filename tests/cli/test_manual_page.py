"""The manual page: installed beside the program by cmake --install, formatted without a
warning, and saying what the program does (its commands, exit statuses, files)."""

import filecmp
import os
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
        shown = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", SOURCE_PAGE], capture_output=True, text=True,
                               timeout=60).stdout
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "FILES", "EXIT STATUS"):
            self.assertIn(f"\n{heading}\n", shown, f"the {heading} section")
        for text in ("list", "notes", "export", "--vdir", "--floating", ".varnolik.id", "TZ", "30 minutes", "Friday January 15,1988", "2.3 Call the bank"):
            self.assertIn(text, shown)

    def test_help_names_every_command_and_the_exit_statuses(self):
        run = subprocess.run([CLI, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 0)
        for text in ("list", "notes", "export", "Exit statuses", "-C"):
            self.assertIn(text, run.stdout)
        for command in ("list", "notes", "export"):
            run = subprocess.run([CLI, command, "--help"], capture_output=True, text=True, timeout=10)
            self.assertEqual(run.returncode, 0, command)


if __name__ == "__main__":
    unittest.main()
