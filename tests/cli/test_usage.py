"""A command line varnolik-cli cannot take: the unknown command named with the nearest known
one, help for a command, and every usage error begun with "varnolik-cli: " and pointing to
--help, with what a value may be said in words."""

import unittest

from cli_support import DataDir, run_cli


class UsageTest(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir(self)

    def test_each_usage_error_says_what_and_where_the_help_is(self):
        cases = [
            (["lst"], 'no command "lst"; the nearest is "list"', "varnolik-cli --help"),
            (["serch", "x"], 'no command "serch"; the nearest is "search"', "varnolik-cli --help"),
            (["help", "imprt"], 'no command "imprt"; the nearest is "import"', "varnolik-cli --help"),
            ([], "a command is required", "varnolik-cli --help"),
            (["list", "--days", "0"], "--days takes a number of days from 1 to 3652059, not 0",
             "varnolik-cli list --help"),
            (["list", "--days", "many"], "--days takes a number of days from 1 to 3652059, not many",
             "varnolik-cli list --help"),
            (["list", "--bogus"], "the following argument was not expected: --bogus", "varnolik-cli list --help"),
            (["search", "--from", "1988-02-01", "--to", "1988-01-01", "x"],
             "search: --from 1988-02-01 is after --to 1988-01-01", "varnolik-cli search --help"),
        ]
        for args, what, help_line in cases:
            with self.subTest(args=args):
                run = run_cli(args, self.dir.path)
                self.assertEqual((run.returncode, run.stdout), (2, b""))
                self.assertEqual(run.stderr.decode().splitlines(),
                                 [f"varnolik-cli: {what}", f"varnolik-cli: see {help_line}"])

    def test_help_alone_and_for_a_command(self):
        whole = run_cli(["help"], self.dir.path)
        self.assertEqual((whole.returncode, whole.stderr), (0, b""))
        self.assertEqual(whole.stdout, run_cli(["--help"], self.dir.path).stdout)
        for command in ("list", "search", "remind", "export", "import", "sync", "notes"):
            with self.subTest(command=command):
                run = run_cli(["help", command], self.dir.path)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertEqual(run.stdout, run_cli([command, "--help"], self.dir.path).stdout)


if __name__ == "__main__":
    unittest.main()
