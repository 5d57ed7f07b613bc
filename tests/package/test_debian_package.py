"""The Debian package that cpack -G DEB makes of this build tree: what it holds against what
cmake --install puts in place, its dependencies against the libraries its programs load, its
systemd units against the programs it holds and systemd-analyze, lintian without an error, and a
real install and purge by dpkg in a throwaway root."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("VARNOLIK_BUILD_DIR", "")
VERSION = os.environ.get("VARNOLIK_VERSION", "")


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def tree(root):
    """The files and links under root, as paths relative to it."""
    found = set()
    for parent, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), root))
    return found


def needed_libraries(binary):
    """The sonames an ELF program asks the dynamic loader for."""
    dynamic = run("readelf", "-d", binary).stdout
    return [line.split("[", 1)[1].split("]", 1)[0] for line in dynamic.splitlines() if "(NEEDED)" in line]


def owning_package(soname):
    """The Debian package that holds the library the loader finds for soname."""
    for line in run("ldconfig", "-p").stdout.splitlines():
        if line.strip().startswith(soname + " ("):
            path = os.path.realpath(line.rsplit("=> ", 1)[1].strip())
            for candidate in (path, path.replace("/usr/lib/", "/lib/", 1)):
                owner = run("dpkg", "-S", candidate)
                if owner.returncode == 0:
                    return owner.stdout.split(":", 1)[0]
    raise AssertionError(f"no installed package holds {soname}")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR or not os.path.isfile(os.path.join(BUILD_DIR, "CPackConfig.cmake")):
            raise AssertionError("VARNOLIK_BUILD_DIR does not name a configured build directory")
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "readelf", "file"):
            if shutil.which(tool) is None:
                raise AssertionError(f"{tool} is not installed; tools/setup.sh installs it")
        cls.work = tempfile.mkdtemp(prefix="varnolik-package-")
        made = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                   "-B", os.path.join(cls.work, "out"))
        if made.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = glob.glob(os.path.join(cls.work, "out", "*.deb"))
        if len(debs) != 1:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError(f"cpack made {debs}, not one package")
        cls.deb = debs[0]
        cls.contents = os.path.join(cls.work, "contents")
        run("dpkg-deb", "-x", cls.deb, cls.contents).check_returncode()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_control_fields(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"varnolik_{VERSION}-1_{arch}.deb")
        self.assertEqual(self.field("Package"), "varnolik")
        self.assertEqual(self.field("Version"), f"{VERSION}-1")
        self.assertEqual(self.field("Architecture"), arch)
        self.assertEqual(self.field("Section"), "utils")
        self.assertEqual(self.field("Priority"), "optional")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        summary, _, long_text = self.field("Description").partition("\n")
        self.assertTrue(summary and long_text.strip(), "a summary and a longer description")

    def test_holds_what_cmake_install_puts_in_place_in_debian_form(self):
        prefix = os.path.join(self.work, "installed")
        installed = run("cmake", "--install", BUILD_DIR, "--prefix", prefix)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        expected = set()
        for path in tree(prefix):
            if path.startswith("share/man/"):
                path += ".gz"
            expected.add("usr/" + path)
        expected |= {"usr/share/doc/varnolik/copyright", "usr/share/doc/varnolik/changelog.Debian.gz",
                     "usr/share/lintian/overrides/varnolik"}
        self.assertEqual(tree(self.contents), expected)
        for program in ("varnolik", "varnolik-cli"):
            self.assertIn(f"usr/bin/{program}", expected)
        self.assertIn("usr/share/man/man1/varnolik.1.gz", expected)
        self.assertIn("usr/share/bash-completion/completions/varnolik-cli", expected)

        for path in sorted(expected):
            packed = os.path.join(self.contents, path)
            if path.startswith("usr/bin/") or path.endswith(".so"):
                if path.startswith("usr/bin/"):
                    self.assertTrue(os.access(packed, os.X_OK), path)
                self.assertIn(", stripped", run("file", packed).stdout, f"{path} is stripped")
            elif path.endswith(".gz"):
                with open(packed, "rb") as f:
                    header = f.read(10)
                # gzip -9n: no file name (flag 0x08) nor time in the header; maximum compression.
                self.assertEqual((header[:2], header[3] & 0x08, header[4:8], header[8]),
                                 (b"\x1f\x8b", 0, b"\0\0\0\0", 2), f"{path} is gzipped with -9n")
                unpacked = run("gzip", "-dc", packed).stdout
                if path.startswith("usr/share/man/"):
                    source = os.path.join(prefix, path[len("usr/"):-len(".gz")])
                    with open(source) as f:
                        self.assertEqual(unpacked, f.read(), f"{path} is the installed page")
                else:
                    self.assertIn(f"varnolik ({VERSION}-1)", unpacked.splitlines()[0])

    def test_depends_on_the_package_of_every_library_its_programs_load(self):
        depends = {entry.strip().split(" ", 1)[0] for entry in self.field("Depends").split(",")}
        programs = glob.glob(os.path.join(self.contents, "usr/bin/*"))
        modules = glob.glob(os.path.join(self.contents, "usr/lib/varnolik/modules/*.so"))
        self.assertTrue(modules, "the package holds the companion's iCalendar module")
        for program in programs + modules:
            for soname in needed_libraries(program):
                with self.subTest(program=os.path.basename(program), library=soname):
                    self.assertIn(owning_package(soname), depends)

    def test_its_units_start_programs_it_holds_and_systemd_verifies_them(self):
        units = glob.glob(os.path.join(self.contents, "usr/lib/systemd/*/*.service"))
        self.assertTrue(units, "the package holds the reminders' unit")
        if shutil.which("systemd-analyze") is None:
            self.fail("systemd-analyze is not installed; tools/setup.sh installs it")
        for unit in units:
            name = os.path.relpath(unit, self.contents)
            with self.subTest(unit=name):
                with open(unit) as f:
                    text = f.read()
                # ExecStart=, ExecStop=, ...: the program is the first word, after any of the
                # prefixes systemd allows before it.
                programs = re.findall(r"^Exec\w+=[-@:+!]*(\S+)", text, flags=re.MULTILINE)
                self.assertTrue(programs, f"{name} starts nothing")
                for program in programs:
                    self.assertTrue(program.startswith("/usr/"), f"{name} names {program}")
                    packed = os.path.join(self.contents, program[1:])
                    self.assertTrue(os.path.isfile(packed) and os.access(packed, os.X_OK),
                                    f"{name} names {program}, which the package does not hold")
                # Verified as installed, with the package's tree standing for / for the programs
                # and the manual page the unit names.
                rooted = re.sub(r"^(Exec\w+=[-@:+!]*)/", lambda m: m.group(1) + self.contents + "/", text,
                                flags=re.MULTILINE)
                checked = os.path.join(self.work, os.path.basename(unit))
                with open(checked, "w") as f:
                    f.write(rooted)
                verified = run("systemd-analyze", "verify", checked,
                               env={**os.environ, "MANPATH": os.path.join(self.contents, "usr/share/man")})
                self.assertEqual((verified.returncode, verified.stdout + verified.stderr), (0, ""))

    def test_lintian_finds_no_error_nor_warning(self):
        checked = run("lintian", "--fail-on", "error,warning", "--no-tag-display-limit", self.deb)
        found = [line for line in checked.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(found, [], checked.stdout)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        # Every override says why it is there: a comment stands above it.
        with open(os.path.join(self.contents, "usr/share/lintian/overrides/varnolik")) as f:
            lines = f.read().splitlines()
        for at, line in enumerate(lines):
            if line and not line.startswith("#"):
                self.assertTrue(at > 0 and lines[at - 1].startswith("#"), f"no reason for {line}")

    def test_the_copyright_file_grants_the_licence_in_debian_form(self):
        with open(os.path.join(self.contents, "usr/share/doc/varnolik/copyright")) as f:
            text = f.read()
        header, _, files = text.partition("\n\n")
        self.assertEqual(header.splitlines()[0],
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertIn("Upstream-Name: varnolik", header.splitlines())
        fields = files.splitlines()
        self.assertEqual(fields[:3], ["Files: *", "Copyright: 2026 the varnolik authors", "License: Expat"])
        # The licence's text is LICENSE's, as the format writes a field's lines.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")) as f:
            licence = f.read()
        self.assertIn("Copyright (c) 2026 the varnolik authors", licence)
        body = licence[licence.index("Permission is hereby granted"):].strip()
        self.assertEqual([line[1:] if line != " ." else "" for line in fields[3:]], body.splitlines())

    def test_dpkg_installs_runs_and_purges_it_in_a_throwaway_root(self):
        root = os.path.join(self.work, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        open(os.path.join(admin, "status"), "w").close()
        dpkg = ["dpkg", f"--root={root}", "--log=/dev/null", "--force-not-root",
                "--force-depends", "--force-script-chrootless"]  # the libraries are this machine's
        installed = run(*dpkg, "--install", self.deb)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        status = run("dpkg-query", f"--admindir={admin}", "-W", "-f", "${Status} ${Version}", "varnolik")
        self.assertEqual(status.stdout, f"install ok installed {VERSION}-1")

        # The installed programs run, on this machine's libraries.
        cli = run(os.path.join(root, "usr/bin/varnolik-cli"), "--version")
        self.assertEqual((cli.returncode, cli.stdout.strip()), (0, f"varnolik-cli {VERSION}"))
        with tempfile.TemporaryDirectory() as data_dir:
            # export runs in the iCalendar module, found beside the installed program.
            exported = run(os.path.join(root, "usr/bin/varnolik-cli"), "-C", data_dir, "export")
            self.assertEqual(exported.returncode, 0, exported.stderr)
            self.assertIn("BEGIN:VCALENDAR", exported.stdout)
            calendar = run(os.path.join(root, "usr/bin/varnolik"), cwd=data_dir, stdin=subprocess.DEVNULL)
        self.assertEqual(calendar.returncode, 1)
        self.assertIn("not a terminal", calendar.stderr)

        purged = run(*dpkg, "--purge", "varnolik")
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        left = {path for path in tree(root) if not path.startswith("var/lib/dpkg/")}
        self.assertEqual(left, set(), "files the purge left behind")
        self.assertEqual(sorted(os.listdir(root)), ["var"], "directories the purge left behind")


if __name__ == "__main__":
    unittest.main(verbosity=2)
