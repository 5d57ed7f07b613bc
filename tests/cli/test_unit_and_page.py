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
BINDIR = os.environ.get("VARNOLIK_BINDIR", "")


class UnitAndPageTest(unittest.TestCase):
    def test_the_unit_is_installed_and_runs_the_installed_program_watching(self):
        if not BUILD_DIR or not BINDIR:
            self.fail("VARNOLIK_BUILD_DIR and VARNOLIK_BINDIR come from ctest")
        prefix = tempfile.mkdtemp(prefix="varnolik-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        run = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        unit = os.path.join(prefix, "lib", "systemd", "user", "varnolik-remind.service")
        with open(unit) as f:
            lines = [line for line in f.read().splitlines() if line and not line.startswith("#")]
        self.assertIn(f"ExecStart={BINDIR}/varnolik-cli remind --watch", lines)
        self.assertIn("WantedBy=default.target", lines)
        if shutil.which("systemd-analyze"):
            # Verified as a unit of its own with the program it names present; the manual page
            # it points to is another package's part, so that line is left out here.
            bindir = os.path.join(prefix, "fakebin")
            os.makedirs(bindir)
            shutil.copy(os.path.join(prefix, "bin", "varnolik-cli"), bindir)
            checked = os.path.join(prefix, "varnolik-remind.service")
            with open(checked, "w") as f:
                f.write("\n".join(line.replace(BINDIR, bindir) for line in lines
                                  if not line.startswith("Documentation=")) + "\n")
            verified = subprocess.run(["systemd-analyze", "verify", checked], capture_output=True, text=True,
                                      timeout=60)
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
