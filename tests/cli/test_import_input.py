"""What import reads: no input larger than the limit the manual page states, whether a file, a
device or standard input, each refused with that limit named and nothing written."""

import os
import subprocess
import unittest

from cli_support import DataDir, run_cli

REFUSAL = ": larger than 256 MiB, the most import reads of a file; nothing imported\n"


class InputLimitTest(unittest.TestCase):
    def assert_refused(self, args, shown, stdin=None):
        data = DataDir(self)
        run = run_cli(["import"] + args, data.path, stdin=stdin)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stderr.decode(), "varnolik-cli: " + shown + REFUSAL)
        self.assertEqual(os.listdir(data.path), [])

    def test_a_device_that_never_ends(self):
        self.assert_refused(["/dev/zero"], "/dev/zero")

    def test_standard_input_that_never_ends(self):
        with subprocess.Popen(["cat", "/dev/zero"], stdout=subprocess.PIPE) as zeros:
            self.assert_refused(["-"], "standard input", stdin=zeros.stdout)
            zeros.kill()

    def test_a_file_over_the_limit(self):
        path = DataDir(self).join("large.ics")
        with open(path, "wb") as f:
            f.write(b"BEGIN:VCALENDAR\r\n")
            f.truncate((256 << 20) + 1)  # sparse: refused by its size, never read
        self.assert_refused([path], path)


if __name__ == "__main__":
    unittest.main()
