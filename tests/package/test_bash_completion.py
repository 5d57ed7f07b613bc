"""varnolik-cli's bash completion as a user meets it: installed by cmake --install, found and
loaded by bash-completion in a real bash the first time the command is completed, and offering
the commands, each command's options (the ones the program's own --help lists), directories
after -C and --vdir, files after -o and for import and resolve, and a command after remind --exec."""

import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("VARNOLIK_BUILD_DIR", "")
CLI = os.environ.get("VARNOLIK_CLI", "")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
COMMANDS = ["export", "import", "list", "notes", "remind", "resolve", "search", "sync"]

# Completes the words given (the cursor at the end of the last) as bash does for Tab, with the
# completion function that bash-completion loads for the command.
COMPLETE = r"""
. "$BASH_COMPLETION"
mapfile -t COMP_WORDS < "$WORDS_FILE"
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
_completion_loader varnolik-cli
registered=$(complete -p varnolik-cli) || exit 3
function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registered")
"$function" varnolik-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def words(line):
    """The words bash makes of a command line for completion: split at blanks, and at = too
    (= is one of COMP_WORDBREAKS and stands as a word of its own)."""
    found = []
    for word in line.split(" "):
        parts = word.split("=")
        for at, part in enumerate(parts):
            if at > 0:
                found.append("=")
            if part or at == len(parts) - 1:
                found.append(part)
    return found


def help_options(*command):
    """The options the program's --help lists for a command (or for the program itself)."""
    shown = subprocess.run([CLI, *command, "--help"], capture_output=True, text=True, timeout=30).stdout
    options = set()
    in_options = False
    for line in shown.splitlines():
        if line.strip() in ("Options:", "OPTIONS:"):
            in_options = True
        elif in_options and not line.strip():
            in_options = False
        elif in_options and line.startswith("  -"):
            names = line.split()[0]
            options.update(name for name in names.split(",") if name.startswith("-"))
    return options


class BashCompletion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR or not CLI:
            raise AssertionError("VARNOLIK_BUILD_DIR and VARNOLIK_CLI come from ctest")
        if not os.path.isfile(BASH_COMPLETION):
            raise AssertionError("bash-completion is not installed; tools/setup.sh installs it")
        cls.prefix = tempfile.mkdtemp(prefix="varnolik-completion-")
        installed = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                                   capture_output=True, text=True, timeout=120)
        if installed.returncode != 0:
            raise AssertionError(installed.stdout + installed.stderr)
        # A directory to complete in: a directory, a file and a name with a blank in it.
        cls.cwd = os.path.join(cls.prefix, "cwd")
        os.makedirs(os.path.join(cls.cwd, "data"))
        os.makedirs(os.path.join(cls.cwd, "my vdir"))
        for name in ("invite.ics", "notes.txt"):
            open(os.path.join(cls.cwd, name), "w").close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def complete(self, line):
        words_file = os.path.join(self.prefix, "words")
        with open(words_file, "w") as f:
            f.write("".join(word + "\n" for word in words(line)))
        env = {"PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin", "HOME": self.prefix,
               "XDG_DATA_DIRS": os.path.join(self.prefix, "share"), "LC_ALL": "C",
               "BASH_COMPLETION": BASH_COMPLETION, "WORDS_FILE": words_file}
        run = subprocess.run(["bash", "--norc", "--noprofile", "-c", COMPLETE], cwd=self.cwd, env=env,
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, f"{line!r}: {run.stderr}")
        return sorted(word for word in run.stdout.split("\n") if word)

    def test_installed_where_bash_completion_finds_it(self):
        installed = os.path.join(self.prefix, "share", "bash-completion", "completions", "varnolik-cli")
        self.assertTrue(os.path.isfile(installed))
        # The package's prefix, /usr, puts it in bash-completion's own directory.
        found = subprocess.run(["pkg-config", "--variable=completionsdir", "bash-completion"],
                               capture_output=True, text=True).stdout.strip()
        self.assertEqual(found, "/usr/share/bash-completion/completions")

    def test_commands_and_each_commands_options(self):
        cases = [
            ("varnolik-cli ", sorted(COMMANDS + ["help"])),
            ("varnolik-cli s", ["search", "sync"]),
            ("varnolik-cli -C data ", sorted(COMMANDS + ["help"])),
            ("varnolik-cli help ", COMMANDS),
            ("varnolik-cli help re", ["remind", "resolve"]),
            ("varnolik-cli -C data re", ["remind", "resolve"]),
            ("varnolik-cli -", sorted(help_options())),
            ("varnolik-cli list --days 3 --j", ["--json"]),
            ("varnolik-cli search --from 2027-01-01 dentist --t", ["--to"]),
        ]
        cases += [(f"varnolik-cli {command} -", sorted(help_options(command))) for command in COMMANDS]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), expected)

    def test_directories_files_and_commands_as_arguments(self):
        cases = [
            ("varnolik-cli -C ", ["data", "my vdir"]),
            ("varnolik-cli -C d", ["data"]),
            ("varnolik-cli sync --vdir ", ["data", "my vdir"]),
            ("varnolik-cli sync --vdir=m", ["my vdir"]),
            ("varnolik-cli export -o ", ["data", "invite.ics", "my vdir", "notes.txt"]),
            ("varnolik-cli export --vdir n", []),
            ("varnolik-cli import i", ["invite.ics"]),
            ("varnolik-cli resolve invite.ics ", ["data", "invite.ics", "my vdir", "notes.txt"]),
            ("varnolik-cli import --replace invite.ics ", ["data", "invite.ics", "my vdir", "notes.txt"]),
            ("varnolik-cli list --from ", []),
            ("varnolik-cli remind --within ", []),
            ("varnolik-cli search ", []),
            ("varnolik-cli remind --exec varnolik-c", ["varnolik-cli"]),
            ("varnolik-cli remind --exec echo --wa", []),
            ("varnolik-cli remind --exec echo in", ["invite.ics"]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
