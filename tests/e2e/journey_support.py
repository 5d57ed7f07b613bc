"""What the calendar should show and write, worked out here on its own terms rather than taken
from the program: month grids from Python's calendar module, the calendar view, the note pad
and the date list cell by cell from their layouts, the printouts and the data files byte for
byte. Also: the pane read back as text and reverse video, the key bytes each terminal type
sends by its terminfo entry, and a Term whose terminal output is logged from the first byte."""

import calendar
import datetime
import os
import subprocess
import time

from tmux_term import Term, glyph, read_capture, shell_quote
from varnolik_files import NOTE_TEXT_WIDTH, SLOT_TEXT_WIDTH
# The data files of {(day, half-hour): 32 bytes} and {line: 70 bytes}, as the calendar writes them.
from varnolik_files import month_bytes as month_file, note_pad_bytes as note_pad_file  # noqa: F401

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
          "October", "November", "December"]
WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]
LABELS = [" 8:00", " 8:30", " 9:00", " 9:30", "10:00", "10:30", "11:00", "11:30", "12:00", "12:30",
          " 1:00", " 1:30", " 2:00", " 2:30", " 3:00", " 3:30", " 4:00", " 4:30", " 5:00", " 5:30",
          " 6:00", " 6:30"]

HELP_23 = "<F1> Last Month  <F3> Today  <F5> Note Pad  <DEL> Delete  <CURSOR> Move Date"
HELP_24 = "<F2> Next Month  <F4> Print  <F10> Quit     <INS> Insert  <SPACEBAR> Move Hour"

# Box bytes of code page 437.
TL, H, TT, TR, V, SV, LT, SH, X, RT, BL, BT, BR = 201, 205, 209, 187, 186, 179, 199, 196, 197, 182, 200, 207, 188
SQUARE = 254

# Without Unicode the box bytes come through the terminal's line-drawing set, double lines as
# single ones, and the filled square as the solid block: (VT100 letter, what tmux shows, the
# curses stand-in where the terminal's entry lacks that letter).
PLAIN_LINES = {TL: ("l", "┌", "+"), H: ("q", "─", "-"), TT: ("w", "┬", "+"), TR: ("k", "┐", "+"),
               V: ("x", "│", "|"), SV: ("x", "│", "|"), LT: ("t", "├", "+"), SH: ("q", "─", "-"),
               X: ("n", "┼", "+"), RT: ("u", "┤", "+"), BL: ("m", "└", "+"), BT: ("v", "┴", "+"),
               BR: ("j", "┘", "+"), SQUARE: ("0", "█", "#")}


def line_set(term_type):
    """The VT100 letters the terminal type's entry can draw (its acsc)."""
    acsc = subprocess.run(["tput", "-T", term_type, "acsc"], capture_output=True).stdout.decode("latin-1")
    return set(acsc[0::2])


def plain(byte, letters):
    """A byte of the calendar's own screens as a plain (C locale) terminal shows it."""
    if byte in PLAIN_LINES:
        letter, box, stand_in = PLAIN_LINES[byte]
        return box if letter in letters else stand_in
    if 32 <= byte <= 126:
        return chr(byte)
    raise ValueError(f"byte {byte} has no fixed plain form")


class Screen:
    """An 80 x 25 picture of cells: a code page 437 byte and whether it is in reverse video."""

    def __init__(self):
        self.bytes = [[32] * 80 for _ in range(25)]
        self.reversed = [[False] * 80 for _ in range(25)]
        self.ignored = set()  # rows whose content the picture does not fix

    def put(self, row, column, data, reverse=False):
        if isinstance(data, str):
            data = data.encode("ascii")
        for offset, byte in enumerate(data):
            self.bytes[row][column + offset] = byte
            self.reversed[row][column + offset] = reverse

    def reverse(self, row, first, count):
        for column in range(first, first + count):
            self.reversed[row][column] = True

    def text_rows(self, utf8, letters=frozenset()):
        """letters: the line-drawing set of the terminal, for the plain locale."""
        show = glyph if utf8 else (lambda b: plain(b, letters))
        return ["".join(show(b) for b in row).rstrip(" ") for row in self.bytes]

    def reverse_rows(self):
        return [[c for c, r in enumerate(row) if r] for row in self.reversed]

    def expected(self, utf8, letters=frozenset()):
        return list(zip(self.text_rows(utf8, letters), self.reverse_rows()))


def box_row(left, fill, cross, right):
    return bytes([left] + [fill, fill, cross] * 6 + [fill, fill, right])


def weeks(month, year):
    return calendar.Calendar(firstweekday=6).monthdayscalendar(year, month)


def weekday(day, month, year):
    return (datetime.date(year, month, day).weekday() + 1) % 7  # 0 = Sunday


def draw_month(screen, day, month, year):
    """The boxed grid with the day in reverse video and the long date at row 1, column 40."""
    screen.put(0, 0, box_row(TL, H, TT, TR))
    screen.put(1, 0, bytes([V]) + bytes([SV]).join(f" {c}".encode() for c in "SMTWTFS") + bytes([V]))
    screen.put(2, 0, box_row(LT, SH, X, RT))
    rows = weeks(month, year)
    for i, week in enumerate(rows):
        cells = [f"{d:2d}".encode() if d else b"  " for d in week]
        screen.put(3 + i, 0, bytes([V]) + bytes([SV]).join(cells) + bytes([V]))
        if day in week:
            screen.reverse(3 + i, 3 * week.index(day) + 1, 2)
    screen.put(3 + len(rows), 0, box_row(BL, H, BT, BR))
    screen.put(1, 40, f"{WEEKDAYS[weekday(day, month, year)]} {MONTHS[month - 1]} {day},{year}")


def slot_text(texts, day, half_hour):
    """The 32 text bytes of a slot; a free slot is blanks."""
    return texts.get((day, half_hour), b" " * 32)


def shown(text):
    """What the screens show of a slot's text: the bytes before its first 13."""
    return text.split(b"\r", 1)[0]


def slot_position(half_hour):
    return (10 + half_hour, 7) if half_hour <= 11 else (half_hour - 1, 46)


def calendar_view(day, month, year, texts, bar=1):
    """texts: {(day, half-hour): 32 bytes} of the shown month."""
    screen = Screen()
    draw_month(screen, day, month, year)
    for k in range(1, 12):
        screen.put(10 + k, 1, LABELS[k - 1])
        screen.put(10 + k, 7, shown(slot_text(texts, day, k)))
        screen.put(10 + k, 40, LABELS[k + 10])
        screen.put(10 + k, 46, shown(slot_text(texts, day, k + 11)))
    screen.put(23, 1, HELP_23)
    screen.put(24, 1, HELP_24)
    row, column = slot_position(bar)
    screen.reverse(row, column, len(shown(slot_text(texts, day, bar))))
    return screen


def selection_view(day, month, year, chosen):
    """The date list of F4 under the grid and header that stay from the calendar view."""
    screen = Screen()
    draw_month(screen, day, month, year)
    length = calendar.monthrange(year, month)[1]
    name = MONTHS[month - 1].encode()
    for r in range(1, 12):
        for date, column in ((r, 0), (r + 11, 19), (r + 22, 39)):
            if date > length:
                continue
            screen.put(10 + r, column, name)
            screen.put(10 + r, column + 10, f"{date:2d}")
            screen.put(10 + r, column + 13, bytes([SQUARE if date in chosen else ord("_")]))
    screen.put(23, 0, "<SPACEBAR> Move Cursor      <RETURN> Select/Erase Date to Print     <ESC> Quit")
    return screen


def selection_mark(date):
    """(column, row) of a date's mark in the list, as tmux gives the cursor."""
    if date <= 11:
        return 13, 10 + date
    if date <= 22:
        return 32, date - 1
    return 52, date - 12


def note_pad_view(page, lines, bar_row=1):
    """lines: {line number 1..60: 70 bytes}."""
    screen = Screen()
    screen.put(0, 0, bytes([TL] + [H] * 75 + [TR]))
    screen.put(1, 0, bytes([V]) + (" " * 26 + "NOTE PAD" + " " * 29 + f"Page {page} of 4 ").encode() + bytes([V]))
    screen.put(2, 0, bytes([LT] + [SH] * 75 + [RT]))
    for r in range(1, 16):
        text = lines.get((page - 1) * 15 + r, b" " * 70)
        screen.put(r + 2, 0, bytes([V]) + f"{r:2d}. ".encode() + text + b" " + bytes([V]))
    screen.put(18, 0, bytes([BL] + [H] * 75 + [BR]))
    screen.put(22, 0, "<PgUp> Last Page        <PgDn> Next Page       <Ins> Add Note")
    screen.put(23, 0, "<Del> Erase Note        <Esc> Quit             <Return> End Note")
    screen.put(24, 0, "<SpaceBar> Move Bar     <F5> Print Notes       <BackSpace> Delete a Character")
    screen.reverse(bar_row + 2, 5, 70)
    return screen


def title_view(year):
    screen = Screen()
    bodies = ["        V A R N O L I K", "", f"              {year:4d}", "", "", "                by", "",
              "                 W.T.Garnek", "", "", "          Version  1.0", ""]
    screen.put(0, 24, bytes([TL] + [H] * 32 + [TR]))
    for row, body in enumerate(bodies, start=1):
        screen.put(row, 24, bytes([V]) + body.ljust(32).encode() + bytes([V]))
    screen.put(13, 24, bytes([BL] + [H] * 32 + [BR]))
    screen.put(15, 0, "If you find this program useful, a contribution of $15 would be appreciated.")
    screen.put(17, 24, "W.T.Garnek")
    screen.put(21, 24, "Press any KEY to continue.")
    screen.ignored = {18, 19}  # the maker's address, of the program's own choosing
    return screen


def text32(text):
    data = text.encode("latin-1") if isinstance(text, str) else text
    assert len(data) <= SLOT_TEXT_WIDTH
    return data.ljust(SLOT_TEXT_WIDTH)


def text70(text):
    data = text.encode("latin-1") if isinstance(text, str) else text
    assert len(data) <= NOTE_TEXT_WIDTH
    return data.ljust(NOTE_TEXT_WIDTH)


def appointment_printout(month, year, dates, texts):
    """The chosen dates in ascending order, two to a block, two blocks to a page."""
    out, blocks = b"", 0
    dates = sorted(dates)
    for i in range(0, len(dates), 2):
        pair = dates[i:i + 2]
        headers = [f"{WEEKDAYS[weekday(d, month, year)]} {MONTHS[month - 1]} {d},{year}" for d in pair]
        header = "      " + headers[0]
        if len(pair) == 2:
            header = header.ljust(47) + headers[1]
        out += b"\r\n" + header.encode() + b"\r\n\r\n"
        for h in range(1, 23):
            line = LABELS[h - 1].encode() + b" " + slot_text(texts, pair[0], h)[:31]
            if len(pair) == 2:
                line += b"    " + LABELS[h - 1].encode() + b" " + slot_text(texts, pair[1], h)[:31]
            out += line + b"\r\n"
        out += b"\r\n\r\n\r\n"
        blocks += 1
        if blocks == 2:
            out += b"\x0c"
            blocks = 0
        if i + 2 < len(dates):
            out += b"\r\n"
    return out


def note_pad_printout(lines):
    out = b"\r\n" + b" " * 36 + b"Note Pad\r\n"
    for n in range(1, 61):
        out += f"   {n:2d}. ".encode() + lines.get(n, b" " * 70) + b"\r\n"
    return out + b"\x0c"


# The calendar's keys by their terminfo names; Enter, Esc, Space and the typed text are the
# same bytes everywhere.
TERMINFO_KEYS = {"up": "kcuu1", "down": "kcud1", "left": "kcub1", "right": "kcuf1", "ins": "kich1",
                 "del": "kdch1", "pgup": "kpp", "pgdn": "knp", "bspace": "kbs",
                 **{f"f{n}": f"kf{n}" for n in (1, 2, 3, 4, 5, 10)}}
FIXED_KEYS = {"enter": b"\r", "esc": b"\x1b", "space": b" "}


def terminal_keys(term_type):
    """The bytes each key sends on this terminal type, from its terminfo entry. A key the entry
    lacks is left out."""
    keys = dict(FIXED_KEYS)
    for name, capability in TERMINFO_KEYS.items():
        run = subprocess.run(["tput", "-T", term_type, capability], capture_output=True)
        if run.returncode == 0 and run.stdout:
            keys[name] = run.stdout
    return keys


class Keyboard:
    """Presses keys on a Term as bytes of a given terminal type."""

    def __init__(self, term, keys):
        self.term = term
        self.keys = keys

    def press(self, *names):
        for name in names:
            if name in self.keys:
                self.term.send_hex(*self.keys[name])
            elif name in TERMINFO_KEYS:
                raise AssertionError(f"{self.term.term} has no {name} key in its terminfo entry")
            else:
                self.term.tmux("send-keys", "-l", name)
            time.sleep(0.03)

    def press_times(self, name, count):
        for _ in range(count):
            self.press(name)


def capture(term, rows=25):
    """The pane as (text, reverse columns) rows; -N keeps blanks at a row's end, so a bar that
    ends in blanks there still shows all its reverse-video cells."""
    return read_capture(term.screen_with_escapes(rows))


def cursor(term):
    """(column, row, visible) of the pane's cursor."""
    out = term.tmux("display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}").stdout.split()
    return int(out[0]), int(out[1]), out[2] == "1"


def expect_screen(term, picture, what, utf8=True, letters=frozenset(), timeout=10.0):
    """Waits until the pane shows the picture, text and reverse video alike, row for row."""
    expected = picture.expected(utf8, letters)
    deadline = time.time() + timeout
    while True:
        actual = capture(term)
        differing = [n for n in range(25) if n not in picture.ignored and actual[n] != expected[n]]
        if not differing:
            return actual
        if time.time() > deadline:
            report = [f"{what}: {len(differing)} rows differ"]
            for n in differing:
                report += [f"row {n:2} expected |{expected[n][0]}|  reverse {expected[n][1]}",
                           f"row {n:2} actual   |{actual[n][0]}|  reverse {actual[n][1]}"]
            raise AssertionError("\n".join(report))
        time.sleep(0.05)


def wait_for_file(path, size, what, timeout=10.0):
    """Waits until the file holds at least size bytes, and gives them."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) >= size:
            time.sleep(0.05)  # let a last write land
            with open(path, "rb") as f:
                return f.read()
        time.sleep(0.05)
    have = os.path.getsize(path) if os.path.exists(path) else "no file"
    raise AssertionError(f"{what}: wanted {size} bytes, have {have}")


class LoggedTerm(Term):
    """A Term whose pane output goes to a file from before the calendar starts."""

    def __init__(self, log_path=None, **options):
        super().__init__(**options)
        self.log_path = log_path

    def start(self, wait_for="Press any KEY"):
        command = self.launch_command()
        self.tmux("new-session", "-d", "-x", str(self.width), "-y", str(self.height),
                  "-e", f"TERM={self.term}", "sh")
        self.started = True
        self.tmux("pipe-pane", "-o", f"cat > {shell_quote(self.log_path)}")
        self.tmux("send-keys", "-l", command)
        self.tmux("send-keys", "Enter")
        if wait_for:
            self.wait_for(wait_for)
        return self

    def stop_log(self):
        self.tmux("pipe-pane")
