"""The calendar's keys as xterm sends them, the bench's month files, and a model of the key
rules for the typeahead run: a random script of keys and what the month files must hold at its
end, worked out here without the program."""

import random

from bench_support import varnolik_files
from pty_program import TODAY
from varnolik_files import SLOTS_PER_DAY, month_bytes, month_file_name, slot_number

# What xterm sends with the keypad in normal mode, as the calendar leaves it.
KEY_BYTES = {
    "right": b"\x1b[C", "left": b"\x1b[D", "up": b"\x1b[A", "down": b"\x1b[B",
    "ins": b"\x1b[2~", "del": b"\x1b[3~", "enter": b"\r", "esc": b"\x1b", "space": b" ",
    "f1": b"\x1bOP", "f2": b"\x1bOQ", "f3": b"\x1bOR", "f4": b"\x1bOS", "f5": b"\x1b[15~",
    "f10": b"\x1b[21~",
}


# Three appointments on the 15th, so the move from the 14th lands on a day that has some.
APPOINTMENTS_ON_15TH = [(1, "Dentist at the corner"), (3, "Lunch with Ann"), (12, "Call the printer")]


def write_key_fixture(directory):
    varnolik_files.write_month_file(directory, 2024, 3, {(15, h): text for h, text in APPOINTMENTS_ON_15TH})


def full_month_bytes():
    return month_bytes({(day, h): f"Day {day:2d} slot {h:2d} {'x' * (day % 10)}"
                        for day in range(1, 32) for h in range(1, 23)})


def days_in_month(month, year):
    return [31, 29 if year % 4 == 0 else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]


class DeskModel:
    def __init__(self, year, month, day):
        self.year, self.month, self.day = year, month, day
        self.today = (year, month, day)
        self.half_hour = 1
        self.redraw = 0  # the start-up draw has just happened
        self.book = {}
        self.files = {}

    def has_appointments(self, day):
        return any(slot_number(day, 1) <= slot <= slot_number(day, SLOTS_PER_DAY) for slot in self.book)

    def save(self):
        self.files[month_file_name(self.year, self.month)] = month_bytes(self.book)
        self.book = {}

    def load(self):
        self.book = dict(varnolik_files.parse_month(self.files.get(month_file_name(self.year, self.month), b"")))

    def date_header(self, previous):
        # The panel is drawn, and the bar put back on 8:00, unless both days are empty.
        if self.redraw or self.has_appointments(previous) or self.has_appointments(self.day):
            self.half_hour = 1
            self.redraw = 0

    def move(self, key):
        length = days_in_month(self.month, self.year)
        previous = self.day
        if key == "right":
            self.day = 1 if self.day == length else self.day + 1
        elif key == "left":
            self.day = length if self.day == 1 else self.day - 1
        elif key == "up":
            self.day = self.day - 7 if self.day > 7 else self.day + 7 * ((length - self.day) // 7)
        elif key == "down":
            self.day = self.day + 7 if self.day + 7 <= length else (self.day - 1) % 7 + 1
        self.date_header(previous)

    def change_month(self, key):
        self.save()
        if key == "f3":
            self.year, self.month, self.day = self.today
        else:
            self.month += 1 if key == "f2" else -1
            if self.month > 12:
                self.month, self.year = 1, self.year + 1
            if self.month < 1:
                self.month, self.year = 12, self.year - 1
            self.day = min(self.day, days_in_month(self.month, self.year))
        self.half_hour = 1
        self.load()
        self.redraw = 1
        self.date_header(0)

    def type_appointment(self, text):
        self.book[slot_number(self.day, self.half_hour)] = text
        self.redraw = 1

    def delete(self):
        self.book.pop(slot_number(self.day, self.half_hour), None)

    def space(self):
        self.half_hour = 1 if self.half_hour == 22 else self.half_hour + 1


def typeahead_script(count, seed=1988):
    """`count` keys ending with F10, and the month files they must leave behind."""
    rng = random.Random(seed)
    model = DeskModel(*TODAY)
    keys = []
    letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    while len(keys) < count - 1:
        left = count - 1 - len(keys)
        roll = rng.random()
        if roll < 0.55:
            key = rng.choice(["right", "left", "up", "down"])
            keys.append(key)
            model.move(key)
        elif roll < 0.70:
            keys.append("space")
            model.space()
        elif roll < 0.82 and left >= 4:
            text = "".join(rng.choice(letters) for _ in range(rng.randint(1, min(10, left - 2))))
            keys += ["ins", *text, "enter"]
            model.type_appointment(text)
        elif roll < 0.87:
            keys.append("del")
            model.delete()
        else:
            key = rng.choice(["f1", "f2", "f2", "f1", "f3"])
            keys.append(key)
            model.change_month(key)
    keys.append("f10")
    model.save()
    return keys, model.files


def key_bytes(keys):
    return b"".join(KEY_BYTES.get(key, key.encode("ascii") if len(key) == 1 else None) for key in keys)
