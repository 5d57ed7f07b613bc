"""The calendar bench's measurements, each a method of Bench over the runs it is given: start-up
(ours, the floor and the peer's), bytes and write calls for each key and the cells it changed,
idle, typeahead, a full month, another program's write to the shown month until it is on the
screen, and the saves typed appointments make; calcurse beside ours where it is installed."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import time

from bench_support import DEFAULT_ROUNDS, Pairs, paired
from key_model import KEY_BYTES, full_month_bytes, key_bytes, typeahead_script, write_key_fixture
from pty_program import FAKE_NOW, KEY_QUIET, STARTUP_QUIET, PtyProgram, program_env
from tmux_screen import TmuxScreen, changed_cells
from varnolik_files import month_file_name, month_record, slot_number

# The bench's today, and its month file.
TODAY_YEAR, TODAY_MONTH, TODAY_DAY = (int(part) for part in FAKE_NOW.split()[0].split("-"))
TODAY_MONTH_FILE = month_file_name(TODAY_YEAR, TODAY_MONTH)

KEY_SCENARIO = [
    ("Right, between two days without appointments", "right"),
    ("Space, the bar on to 8:30", "space"),
    ("Right, onto a day with appointments", "right"),
    ("F2, the next month", "f2"),
    ("F5, the note pad", "f5"),
    ("Esc, back from the note pad", "esc"),
]


class Bench:
    def __init__(self, binary, runs, idle_seconds, pairs, typeahead_keys=2000, rounds=DEFAULT_ROUNDS):
        self.typeahead_keys = typeahead_keys
        self.rounds = rounds
        self.binary = os.path.abspath(binary)
        self.runs = runs
        self.idle_seconds = idle_seconds
        self.pairs = pairs
        self.calcurse = shutil.which("calcurse")
        self.root = tempfile.mkdtemp(prefix="varnolik-bench-")
        self.peaks = []
        self.peer_peaks = []

    def directory(self):
        return tempfile.mkdtemp(dir=self.root)

    def ours(self, directory):
        return PtyProgram([self.binary], directory, program_env(directory))

    def ours_in_calendar(self, directory):
        """Ours started in the directory and taken past its title to the calendar view."""
        program = self.ours(directory)
        program.wait_for(b"continue.")
        program.wait_quiet(STARTUP_QUIET, 0)
        program.key_to_calendar()
        return program

    def peer(self, directory):
        return PtyProgram([self.calcurse, "-D", directory], directory, program_env(directory))

    def finish(self, program):
        """F10 from the calendar view, and the peak memory once it has ended."""
        program.sample_peak()
        program.send(KEY_BYTES["f10"])
        program.wait_exit()
        self.peaks.append(program.peak_kib)

    # Start-up, ours, the floor and the peer's
    def startup(self):
        """Times from the exec to the last byte of the first screen, ours and calcurse's in
        interleaved pairs. The floor is cat writing the calendar's own title bytes (captured in
        the first run) in the same terminal and environment, right after each of ours: what this
        harness measures for a program that does nothing else. Gives (ours, floor, pairs)."""
        title = os.path.join(self.root, "title.bytes")
        floor = []

        def ours():
            program = self.ours(self.directory())
            program.wait_for(b"continue.")
            seconds = program.wait_quiet(STARTUP_QUIET, 0) - program.exec_at
            if not os.path.exists(title):
                with program.cond, open(title, "wb") as f:
                    f.write(program.data)
            program.key_to_calendar()
            self.finish(program)
            directory = self.directory()
            program = PtyProgram(["cat", title], directory, program_env(directory))
            floor.append(program.wait_quiet(STARTUP_QUIET, 0) - program.exec_at)
            program.wait_exit()
            return seconds

        def peer():
            program = self.peer(self.directory())
            seconds = program.wait_quiet(STARTUP_QUIET, 0) - program.exec_at
            program.sample_peak()
            self.peer_peaks.append(program.peak_kib)
            program.stop()
            return seconds

        if not self.calcurse:
            return [ours() for _ in range(self.rounds)], floor, Pairs()
        pairs = paired(ours, peer, self.rounds)
        return pairs.ours, floor, pairs

    # Bytes for each key, and the cells it changed
    def key_bytes(self):
        counts = {label: [] for label, _ in KEY_SCENARIO}
        writes = {label: [] for label, _ in KEY_SCENARIO}
        for _ in range(self.runs):
            directory = self.directory()
            write_key_fixture(directory)
            program = self.ours_in_calendar(directory)
            for label, key in KEY_SCENARIO:
                before, calls = program.written, program.write_calls()
                program.send(KEY_BYTES[key])
                program.wait_quiet(KEY_QUIET, before)
                counts[label].append(program.written - before)
                writes[label].append(program.write_calls() - calls)
            self.finish(program)
        return counts, writes

    def changed_cells(self):
        directory = self.directory()
        write_key_fixture(directory)
        screen = TmuxScreen([self.binary], directory, program_env(directory))
        try:
            title = screen.settle()
            screen.send("space")
            shown = screen.settle(title)
            cells = {}
            for label, key in KEY_SCENARIO:
                screen.send(key)
                after = screen.settle(shown)
                cells[label] = changed_cells(shown, after)
                shown = after
            return cells
        finally:
            screen.close()

    def peer_day_move(self):
        """Bytes for one day's move, ours (Right) and calcurse's (t), in interleaved pairs; and
        the cells calcurse's move changed."""
        if not self.calcurse:
            return Pairs(), None

        def ours():
            directory = self.directory()
            write_key_fixture(directory)
            program = self.ours_in_calendar(directory)
            before = program.written
            program.send(KEY_BYTES["right"])
            program.wait_quiet(KEY_QUIET, before)
            count = program.written - before
            self.finish(program)
            return count

        def peer():
            program = self.peer(self.directory())
            program.wait_quiet(STARTUP_QUIET, 0)
            before = program.written
            program.send(b"t")  # calcurse's next-day key
            program.wait_quiet(KEY_QUIET, before)
            count = program.written - before
            program.stop()
            return count

        pairs = paired(ours, peer, self.rounds)
        directory = self.directory()
        screen = TmuxScreen([self.calcurse, "-D", directory], directory, program_env(directory))
        try:
            shown = screen.settle()
            screen.send("t")
            cells = changed_cells(shown, screen.settle(shown))
        finally:
            screen.close()
        return pairs, cells

    # Idle, ours and the peer's side by side
    def idle(self):
        ours, peer = [], []
        for _ in range(max(1, min(self.runs, 3))):
            programs = [("ours", self.ours(self.directory()))]
            if self.calcurse:
                programs.append(("peer", self.peer(self.directory())))
            for name, program in programs:
                if name == "ours":
                    program.wait_for(b"continue.")
                    program.wait_quiet(KEY_QUIET, 0)
                    program.key_to_calendar()
                else:
                    program.wait_quiet(STARTUP_QUIET, 0)
            marks = [(p.cpu_ticks(), p.wakeups(), p.written) for _, p in programs]
            time.sleep(self.idle_seconds)
            for (name, program), (ticks, switches, written) in zip(programs, marks):
                result = {
                    "cpu_ms": (program.cpu_ticks() - ticks) * 1000 / os.sysconf("SC_CLK_TCK"),
                    "wakeups": program.wakeups() - switches,
                    "bytes": program.written - written,
                }
                (ours if name == "ours" else peer).append(result)
                if name == "ours":
                    self.finish(program)
                else:
                    program.stop()
        return ours, peer

    # Typeahead
    def typeahead(self):
        results = []
        for run in range(self.runs):
            # A script of its own for each run, so the reads cut it in different places.
            keys, expected = typeahead_script(self.typeahead_keys, seed=1988 + run)
            data = key_bytes(keys)
            directory = self.directory()
            program = self.ours_in_calendar(directory)
            before = program.written
            sent_at = time.perf_counter()
            program.send(data)
            try:
                program.wait_exit(120.0)
            except RuntimeError:
                program.stop()  # F10 was lost: the files below show what was done
            self.peaks.append(program.peak_kib)
            found = {os.path.basename(p): open(p, "rb").read()
                     for p in glob.glob(os.path.join(directory, "*apt.dat"))}
            wrong = sorted(name for name in set(found) | set(expected) if found.get(name) != expected.get(name))
            results.append({"seconds": program.ended_at - sent_at, "bytes": program.written - before,
                            "files": len(expected), "wrong": wrong, "status": program.proc.returncode,
                            "length": len(data)})
        return len(keys), results

    # A full month
    def full_month(self):
        month = full_month_bytes()
        results = []
        for _ in range(self.runs):
            directory = self.directory()
            with open(os.path.join(directory, month_file_name(2024, 3)), "wb") as f:
                f.write(month)
            program = self.ours_in_calendar(directory)
            sent_at = time.perf_counter()
            program.send((KEY_BYTES["f2"] + KEY_BYTES["f1"]) * self.pairs + KEY_BYTES["f10"])
            program.wait_exit()
            self.peaks.append(program.peak_kib)
            with open(os.path.join(directory, month_file_name(2024, 3)), "rb") as f:
                intact = f.read() == month
            results.append({"pairs_per_s": self.pairs / (program.ended_at - sent_at), "intact": intact})
        return results

    # Another program's write to the shown month, until the calendar has painted it
    def repaint_after_change(self):
        seconds = []
        for run in range(self.runs):
            directory = self.directory()
            program = self.ours_in_calendar(directory)
            # No blank in the text, so that the terminal gets it in one piece.
            text = f"Written-elsewhere-{run}"
            fresh = os.path.join(directory, ".other-program")
            with open(fresh, "wb") as f:
                f.write(month_record(slot_number(TODAY_DAY, 1), text))
            before = program.written
            changed_at = time.perf_counter()
            os.rename(fresh, os.path.join(directory, TODAY_MONTH_FILE))
            program.wait_for(text.encode(), since=before)
            seconds.append(time.perf_counter() - changed_at)
            self.finish(program)
        return seconds

    # The saves typed appointments make, each typed and then left alone for a while
    def saves_per_appointment(self, appointments=5):
        results = []
        for _ in range(max(1, min(self.runs, 3))):
            directory = self.directory()
            program = self.ours_in_calendar(directory)
            trace = os.path.join(directory, ".strace")
            tracer = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=rename,renameat,renameat2",
                                       "-o", trace, "-p", str(program.pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)  # attached
            for n in range(appointments):
                before = program.written
                keys = [KEY_BYTES["space"], KEY_BYTES["ins"], f"Appointment {n}".encode(), KEY_BYTES["enter"]]
                program.send(b"".join(keys))
                program.wait_quiet(0.5, before)
            tracer.terminate()
            tracer.wait(5)
            # A save renames its temporary file onto the month file's name.
            onto = re.compile(r'rename\w*\(.*, "(?:[^"]*/)?' + re.escape(TODAY_MONTH_FILE) + '"')
            with open(trace) as f:
                saves = sum(1 for line in f if onto.search(line))
            results.append({"appointments": appointments, "saves": saves})
            self.finish(program)
        return results
