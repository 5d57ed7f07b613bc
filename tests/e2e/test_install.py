"""Installing: cmake --install into a fresh prefix puts the program in bin and its manual page
in man1, and the page formats without a warning."""

import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest

from tmux_term import BINARY

BUILD_DIR = os.environ.get("VARNOLIK_BUILD_DIR", "")
SOURCE_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "varnolik.1")


class InstallTest(unittest.TestCase):
    def setUp(self):
        if not BUILD_DIR or not os.path.isdir(BUILD_DIR):
            self.fail("VARNOLIK_BUILD_DIR does not name the build directory")
        self.prefix = tempfile.mkdtemp(prefix="varnolik-install-")
        self.addCleanup(shutil.rmtree, self.prefix, True)

    def test_binary_and_manual_page_land_under_the_prefix(self):
        run = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        binary = os.path.join(self.prefix, "bin", "varnolik")
        page = os.path.join(self.prefix, "share", "man", "man1", "varnolik.1")
        self.assertTrue(os.access(binary, os.X_OK), f"{binary} is not an executable")
        self.assertTrue(filecmp.cmp(binary, BINARY, shallow=False), "the installed binary is the built one")
        self.assertTrue(filecmp.cmp(page, SOURCE_PAGE, shallow=False), "the installed page is docs/varnolik.1")

        # The installed program is a working one: with no terminal it says why and ends with 1.
        with tempfile.TemporaryDirectory() as data_dir:
            refused = subprocess.run([binary], cwd=data_dir, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=10)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("not a terminal", refused.stderr)

    def test_manual_page_formats_cleanly_with_every_section(self):
        if shutil.which("groff") is None:
            self.fail("groff is not installed")
        checked = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", SOURCE_PAGE],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""), "groff warnings")
        shown = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", SOURCE_PAGE],
                               capture_output=True, text=True, timeout=60).stdout
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "CALENDAR VIEW", "LINE ENTRY", "NOTE PAD",
                        "DATE SELECTION", "PRINTING", "FILES", "EXIT STATUS", "ENVIRONMENT"):
            self.assertIn(f"\n{heading}\n", shown, f"the {heading} section")
        for name in ("notepad.dat", ".varnolik.lock", "LPT1", "Sep88apt.dat", "lp -o raw LPT1",
                     "TERM", "LC_CTYPE", "TZ", "SIGHUP", "SIGTERM", "SIGINT"):
            self.assertIn(name, shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
