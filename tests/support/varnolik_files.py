"""The calendar's data files as the tests and the benchmarks write and read them, and the clock
they run the programs at. A month file is records of a 16-bit little-endian slot number and 32
text bytes in ascending slot order, no header; slot (day - 1) * 22 + half-hour, half-hour 1 being
8:00 and 22 being 6:30. 1900..1999 are named Jan88apt.dat, other years Jan2026apt.dat. The note
pad, notepad.dat, is records of a line number ((page - 1) * 15 + row) and 70 text bytes.

Everything that knows those layouts or sets up libfaketime for a test or a benchmark is here."""

import glob
import os
import struct

MONTH_PREFIXES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
SLOTS_PER_DAY = 22
SLOT_TEXT_WIDTH = 32
NOTE_TEXT_WIDTH = 70
NOTE_ROWS_PER_PAGE = 15
NOTE_PAD_NAME = "notepad.dat"

MONTH_RECORD = struct.Struct("<H32s")
NOTE_RECORD = struct.Struct("<H70s")


# ---------------------------------------------------------------------------------------------
# Names and numbers


def month_file_name(year, month):
    digits = f"{year - 1900:02d}" if 1900 <= year <= 1999 else f"{year:04d}"
    return f"{MONTH_PREFIXES[month - 1]}{digits}apt.dat"


def slot_number(day, half_hour):
    return (day - 1) * SLOTS_PER_DAY + half_hour


def day_and_half_hour(slot):
    return (slot - 1) // SLOTS_PER_DAY + 1, (slot - 1) % SLOTS_PER_DAY + 1


def half_hour_of(hour, minute):
    """The half-hour (1 = 8:00) a 24-hour clock time falls in."""
    return (hour * 60 + minute - 8 * 60) // 30 + 1


def slot_start(half_hour):
    """(hour, minute) on the 24-hour clock at which a half-hour begins."""
    minutes = 8 * 60 + (half_hour - 1) * 30
    return minutes // 60, minutes % 60


def note_line_number(page, row):
    return (page - 1) * NOTE_ROWS_PER_PAGE + row


def cp437(text):
    """Text as the files hold it: bytes as they are, a str in code page 437."""
    return text if isinstance(text, bytes) else text.encode("cp437")


def _padded(text, width):
    return cp437(text).ljust(width, b" ")[:width]


# ---------------------------------------------------------------------------------------------
# Month files


def month_record(slot, text):
    """One record: the slot number and the text, blank-padded (or cut) to 32 bytes."""
    return MONTH_RECORD.pack(slot, _padded(text, SLOT_TEXT_WIDTH))


def _slot_of(key):
    return slot_number(*key) if isinstance(key, tuple) else key


def month_bytes(slots):
    """A month file's bytes. `slots` maps (day, half-hour) or a slot number to the text (str in
    code page 437, or bytes): the records come out in slot order. A sequence of such pairs
    comes out in the order given, so that a test can write a file out of order."""
    if hasattr(slots, "items"):
        slots = sorted((_slot_of(key), text) for key, text in slots.items())
    return b"".join(month_record(_slot_of(key), text) for key, text in slots)


def parse_month(data):
    """[(slot number, the 32 text bytes)] in file order, of a month file's bytes, which must be
    whole records."""
    if len(data) % MONTH_RECORD.size:
        raise ValueError(f"a month file of {len(data)} bytes is not whole records")
    return list(MONTH_RECORD.iter_unpack(data))


def month_texts(data):
    """{(day, half-hour): the text decoded from code page 437, trailing blanks dropped}."""
    return {day_and_half_hour(slot): text.decode("cp437").rstrip(" ") for slot, text in parse_month(data)}


def read_month(path):
    with open(path, "rb") as f:
        return month_texts(f.read())


# ---------------------------------------------------------------------------------------------
# The note pad


def _line_of(key):
    return note_line_number(*key) if isinstance(key, tuple) else key


def note_pad_bytes(lines):
    """The note pad's bytes. `lines` maps (page, row) or a line number to the text: the records
    come out in line order. A sequence of such pairs comes out in the order given."""
    if hasattr(lines, "items"):
        lines = sorted((_line_of(key), text) for key, text in lines.items())
    return b"".join(NOTE_RECORD.pack(_line_of(key), _padded(text, NOTE_TEXT_WIDTH)) for key, text in lines)


def parse_note_pad(data):
    """[(line number, the 70 text bytes)] in file order, of the note pad's bytes, which must be
    whole records."""
    if len(data) % NOTE_RECORD.size:
        raise ValueError(f"a note pad of {len(data)} bytes is not whole records")
    return list(NOTE_RECORD.iter_unpack(data))


# ---------------------------------------------------------------------------------------------
# Writing them


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_atomically(path, data):
    """As the calendar writes: a temporary name in the same directory, then renamed over, so a
    watching program never sees half a file."""
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    write_file(temporary, data)
    os.rename(temporary, path)


def write_month_file(directory, year, month, slots):
    path = os.path.join(directory, month_file_name(year, month))
    write_file(path, month_bytes(slots))
    return path


# ---------------------------------------------------------------------------------------------
# The clock: libfaketime


FAKETIME_PATTERNS = ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                     "/usr/local/lib/faketime/libfaketime.so.1")


def find_faketime_library():
    """libfaketime itself, or None when it is not installed."""
    for pattern in FAKETIME_PATTERNS:
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return None


def faketime_library():
    """libfaketime itself, preloaded without the faketime wrapper: a killed wrapper leaves its
    semaphore and shared memory (named after its pid) in /dev/shm, and a later start given the
    same pid then fails. Without the wrapper the process started is the program itself."""
    library = find_faketime_library()
    if library is None:
        raise AssertionError("libfaketime is not installed; the README's set-up installs faketime")
    return library


def remove_stale_faketime_files():
    """libfaketime names its semaphore and shared memory after the pid that made them and
    refuses to start when they exist; those of processes that are gone (killed before they
    could clean up) would stop a later process given the same pid."""
    for path in glob.glob("/dev/shm/faketime_shm_*") + glob.glob("/dev/shm/sem.faketime_sem_*"):
        pid = path.rsplit("_", 1)[-1]
        if pid.isdigit() and not os.path.exists(f"/proc/{pid}"):
            try:
                os.remove(path)
            except OSError:
                pass


def faketime_moment(today):
    """"@YYYY-MM-DD HH:MM:SS" for libfaketime; a bare date is taken at noon."""
    return "@" + (today if " " in today else today + " 12:00:00")


def faketime_env(today, real_monotonic=False, real_file_times=False):
    """The variables that start a program with the clock at `today` ("YYYY-MM-DD", noon, or
    "YYYY-MM-DD HH:MM:SS"), going on from there. real_monotonic leaves the monotonic clock
    alone (a program's timeouts then run in real time); real_file_times leaves the times stat()
    gives as they are on the disk."""
    remove_stale_faketime_files()
    env = {"LD_PRELOAD": faketime_library(), "FAKETIME": faketime_moment(today)}
    if real_monotonic:
        env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
    if real_file_times:
        env["NO_FAKE_STAT"] = "1"
    return env


def shell_quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


def faketime_prefix(today):
    """Shell assignments that start the program after them with the clock at `today`. They go
    straight before the program, not through env: the first process the library is loaded into
    creates the semaphore and shared memory and removes them when it ends, and a process that
    execs (as env does) never ends to remove them."""
    return " ".join(f"{name}={shell_quote(value)}" for name, value in faketime_env(today).items())
