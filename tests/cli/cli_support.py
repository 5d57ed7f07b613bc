"""Helpers for running varnolik-cli as a user does: month files and note pads written byte
for byte into a temporary data directory, the command run with its own environment, and
iCalendar text read back line by line."""

import glob
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

CLI = os.environ.get("VARNOLIK_CLI", "")

MONTH_PREFIXES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def month_file_name(year, month):
    digits = f"{year - 1900:02d}" if 1900 <= year <= 1999 else f"{year:04d}"
    return f"{MONTH_PREFIXES[month - 1]}{digits}apt.dat"


def slot_number(day, half_hour):
    return (day - 1) * 22 + half_hour


def half_hour_of(hour, minute):
    return (hour * 60 + minute - 8 * 60) // 30 + 1


def cp437(text):
    return text if isinstance(text, bytes) else text.encode("cp437")


def month_bytes(slots):
    """slots: {(day, half_hour): text} -> the month file's records in ascending order."""
    data = b""
    for (day, half_hour), text in sorted(slots.items(), key=lambda kv: slot_number(*kv[0])):
        data += struct.pack("<H", slot_number(day, half_hour)) + cp437(text).ljust(32, b" ")[:32]
    return data


def note_pad_bytes(lines):
    """lines: {(page, row): text}."""
    data = b""
    for (page, row), text in sorted(lines.items()):
        data += struct.pack("<H", (page - 1) * 15 + row) + cp437(text).ljust(70, b" ")[:70]
    return data


class DataDir:
    def __init__(self, test):
        self.path = tempfile.mkdtemp(prefix="varnolik-cli-test-")
        test.addCleanup(shutil.rmtree, self.path, True)

    def write_month(self, year, month, slots, name=None):
        with open(os.path.join(self.path, name or month_file_name(year, month)), "wb") as f:
            f.write(month_bytes(slots))

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def join(self, *names):
        return os.path.join(self.path, *names)


def run_cli(args, data_dir=None, tz="Europe/Berlin", env_extra=None, stdin=None, preload=None):
    if not CLI:
        raise unittest.SkipTest("VARNOLIK_CLI is not set (run through ctest)")
    env = {k: v for k, v in os.environ.items() if k not in ("TZ", "LD_PRELOAD", "FAKETIME")}
    if tz is not None:
        env["TZ"] = tz
    env.update(env_extra or {})
    command = [CLI] + (["-C", data_dir] if data_dir else []) + list(args)
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL if stdin is None else stdin,
                          capture_output=True, timeout=300)


def faketime_env(moment):
    """libfaketime preloaded on its own (no wrapper), set to `moment` ("1988-01-15 12:00:00")."""
    libraries = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
    if not libraries:
        raise unittest.SkipTest("libfaketime is not installed")
    return {"LD_PRELOAD": libraries[0], "FAKETIME": "@" + moment, "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def unfolded(text):
    """iCalendar content lines with folding undone."""
    lines = []
    for line in text.split("\r\n"):
        if line.startswith((" ", "\t")) and lines:
            lines[-1] += line[1:]
        else:
            lines.append(line)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def events(text):
    """Each VEVENT as a dict of its property lines (name with parameters -> value)."""
    found = []
    current = None
    for line in unfolded(text):
        if line == "BEGIN:VEVENT":
            current = {}
        elif line == "END:VEVENT":
            found.append(current)
            current = None
        elif current is not None:
            name, _, value = line.partition(":")
            current[name] = value
    return found


# Appointments for the peers: both sides of summer time, two centuries, every kind of character
# iCalendar escapes, box glyphs and accented letters, and a full 32-byte text.
SAMPLE_MONTHS = {
    (1988, 1): {(15, 1): "Dentist", (15, 5): "Call Bob, re: lunch; ok", (31, 22): "Train home"},
    (1988, 7): {(4, 9): b"Caf\x82 \x84 la \x94 \\ back", (4, 10): b"\xc9\xcd\xbb box \xb0\xb1\xb2 \xe0\xe1\xe2"},
    (2026, 3): {(29, 1): "First summer day", (28, 22): "Last winter evening"},
    (2026, 10): {(25, 2): "X" * 32},
}


def write_sample(data_dir):
    for (year, month), slots in SAMPLE_MONTHS.items():
        data_dir.write_month(year, month, slots)


def sample_expected():
    """[(YYYY-MM-DD HH:MM, text)] in date order, as every reader should show them."""
    rows = []
    for (year, month), slots in SAMPLE_MONTHS.items():
        for (day, half_hour), text in slots.items():
            minutes = 8 * 60 + (half_hour - 1) * 30
            rows.append((f"{year:04d}-{month:02d}-{day:02d} {minutes // 60:02d}:{minutes % 60:02d}",
                         cp437(text).decode("cp437").rstrip(" ")))
    return sorted(rows)
