"""The systemd user unit lands in lib/systemd/user at cmake --install and starts the installed
varnolik-cli watching; the manual page, with its sections on remind and search, formats without a
warning."""

import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "..", "docs", "varnolik-cli.1")
BUILD_DIR = os.environ.get("VARNOLIK_BUILD_DIR", "")


class UnitAndPageTest(unittest.TestCase):
    def test_the_unit_is_installed_and_runs_the_installed_program_watching(self):
        if not BUILD_DIR:
            self.fail("VARNOLIK_BUILD_DIR comes from ctest")
        prefix = tempfile.mkdtemp(prefix="varnolik-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        run = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        unit = os.path.join(prefix, "lib", "systemd", "user", "varnolik-remind.service")
        with open(unit) as f:
            lines = [line for line in f.read().splitlines() if line and not line.startswith("#")]
        # The installed program, wherever this install put it.
        self.assertIn(f"ExecStart={prefix}/bin/varnolik-cli remind --watch", lines)
        self.assertIn("WantedBy=default.target", lines)
        if shutil.which("systemd-analyze") is None:
            self.fail("systemd-analyze is not installed; tools/setup.sh installs it")
        # Verified as installed: the program it names is there, and so is the manual page.
        verified = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True, text=True, timeout=60,
                                  env={**os.environ, "MANPATH": os.path.join(prefix, "share", "man")})
        self.assertEqual((verified.returncode, verified.stderr), (0, ""))

    def test_the_manual_page_sections_format_cleanly(self):
        if shutil.which("groff") is None:
            self.fail("groff is not installed")
        checked = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", PAGE], capture_output=True, text=True,
                                 timeout=60)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""))
        shown = subprocess.run(["groff", "-man", "-rHY=0", "-Tutf8", "-P-cbou", PAGE], capture_output=True, text=True,
                               timeout=60).stdout
        for heading in ("remind", "search"):
            self.assertIn(f"\n   {heading}\n", shown, f"the {heading} subsection")
        flowing = " ".join(shown.split())
        for text in ("--within DURATION", "--exec CMD [ARG...]", ".varnolik.remind", "SIGTERM",
                     "varnolik-cli [-C DIR] remind", "varnolik-cli [-C DIR] search",
                     "systemctl --user enable --now varnolik-remind", "varnolik-remind.service", "TZ",
                     "ends as grep(1) does"):
            self.assertIn(text, flowing)


if __name__ == "__main__":
    unittest.main(verbosity=2)
