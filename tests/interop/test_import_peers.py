#!/usr/bin/env python3
"""Files that calcurse and khal write come into the month files at the times and with the texts
those programs show: calcurse's export (calcurse -xical) and the vdir files of khal (khal new).
Run with today set to 10 January 2026 and TZ=Europe/Berlin."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from varnolik_files import day_and_half_hour, faketime_env, parse_month, slot_start  # noqa: E402

CLI = os.environ["VARNOLIK_CLI"]
TODAY = "2026-01-10 12:00:00"
ENV = dict(os.environ, TZ="Europe/Berlin", LC_ALL="C.UTF-8")


def require(tool):
    if shutil.which(tool) is None:
        print(f"{tool} is not installed", file=sys.stderr)
        sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, env=ENV, capture_output=True, text=True, **kwargs)


def import_files(data, files):
    return subprocess.run([CLI, "-C", data, "import", *files], env={**ENV, **faketime_env(TODAY)},
                          capture_output=True, text=True)


def month_slots(data, name):
    """The in-use slots of a month file as 'DD HH:MM text'."""
    path = os.path.join(data, name)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        records = parse_month(f.read())
    out = []
    for slot, text in records:
        day, half_hour = day_and_half_hour(slot)
        hour, minute = slot_start(half_hour)
        out.append(f"{day:02d} {hour:02d}:{minute:02d} {text.decode('cp437').rstrip(' ')}")
    return out


failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}:\n  got      {got!r}\n  expected {expected!r}")


def calcurse_case(top):
    require("calcurse")
    store = os.path.join(top, "calcurse")
    os.makedirs(store)
    with open(os.path.join(store, "apts"), "w") as apts:
        apts.write("01/15/2026 @ 10:00 -> 01/15/2026 @ 10:30 |Dentist\n"
                   "01/15/2026 @ 13:15 -> 01/15/2026 @ 14:00 |Review\n"
                   "01/15/2026 @ 19:30 -> 01/15/2026 @ 21:00 |Dinner\n"
                   "01/16/2026 [1] Holiday\n"
                   "01/19/2026 @ 09:00 -> 01/19/2026 @ 09:30 {1W -> 02/02/2026} |Weekly\n")
    exported = run(["calcurse", "-D", store, "-C", store, "-xical"])
    check("calcurse -xical status", exported.returncode, 0)
    ics = os.path.join(top, "calcurse.ics")
    with open(ics, "w") as f:
        f.write(exported.stdout)
    data = os.path.join(top, "data-calcurse")
    os.makedirs(data)
    first = import_files(data, [ics])
    check("calcurse import status", (first.returncode, first.stderr),
          (0, "imported 7, unchanged 0, changed 0, not imported 0\n"))
    check("calcurse January", month_slots(data, "Jan2026apt.dat"),
          ["15 08:00 19:30 Dinner", "15 10:00 Dentist", "15 13:00 13:15 Review", "16 08:00 All day Holiday",
           "19 09:00 Weekly", "26 09:00 Weekly"])
    check("calcurse February", month_slots(data, "Feb2026apt.dat"), ["02 09:00 Weekly"])
    again = import_files(data, [ics])
    check("calcurse second import", (again.returncode, again.stderr),
          (0, "imported 0, unchanged 7, changed 0, not imported 0\n"))


def khal_case(top):
    require("khal")
    vdir = os.path.join(top, "vdir")
    os.makedirs(vdir)
    conf = os.path.join(top, "khal.conf")
    with open(conf, "w") as f:
        f.write(f"[calendars]\n[[home]]\npath = {vdir}\n[default]\ndefault_calendar = home\n"
                "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                "local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n"
                f"[sqlite]\npath = {os.path.join(top, 'khal.db')}\n")
    for args in (["2026-01-15", "10:00", "10:30", "Dentist"],
                 ["2026-01-16", "Holiday"],
                 ["-r", "weekly", "-u", "2026-02-03", "2026-01-19", "09:00", "09:30", "Weekly"],
                 ["2026-01-20", "09:00", "10:00", "America/New_York", "Call New York"],
                 ["2026-01-21", "14:15", "15:00", "Café „Zürich“ 5 €"],
                 # over several days: all day Tuesday to Thursday, and Friday 17:00 to Sunday 9:00
                 ["2026-01-27", "2026-01-29", "Trip"],
                 ["2026-01-23", "17:00", "2026-01-25", "09:00", "Weekend"]):
        made = run(["khal", "-c", conf, "new", *args])
        check(f"khal new {args}", (made.returncode, made.stderr), (0, ""))
    files = sorted(glob.glob(os.path.join(vdir, "*.ics")))
    check("khal vdir files", len(files), 7)
    data = os.path.join(top, "data-khal")
    os.makedirs(data)
    first = import_files(data, files)
    check("khal import status", first.returncode, 3)
    check("khal import report", first.stderr.splitlines(),
          ["2026-01-21 14:15 Café „Zürich“ 5 €: imported as \"14:15 Café \"Zürich\" 5 EUR\" "
           "(characters transliterated)",
           "imported 12, unchanged 0, changed 1, not imported 0"])
    check("khal January", month_slots(data, "Jan2026apt.dat"),
          ["15 10:00 Dentist", "16 08:00 All day Holiday", "19 09:00 Weekly", "20 15:00 Call New York",
           "21 14:00 14:15 Café \"Zürich\" 5 EUR", "23 17:00 Weekend", "24 08:00 All day Weekend",
           "25 08:00 All day Weekend", "26 09:00 Weekly", "27 08:00 All day Trip", "28 08:00 All day Trip",
           "29 08:00 All day Trip"])
    check("khal February", month_slots(data, "Feb2026apt.dat"), ["02 09:00 Weekly"])
    again = import_files(data, files)
    check("khal second import", (again.returncode, again.stderr.splitlines()[-1]),
          (0, "imported 0, unchanged 13, changed 0, not imported 0"))


with tempfile.TemporaryDirectory(prefix="varnolik-interop-") as top:
    calcurse_case(top)
    khal_case(top)

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print("ok")
