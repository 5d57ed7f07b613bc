"""varnolik-cli figures beside its peers. Measurements only: nothing here passes or fails.

- start: list of a week, search and remind --dry-run in a directory of one year, each beside the
  floor: an empty C++ program linked as varnolik-cli is without libical and ICU (libstdc++ only),
  so that what the commands cost beyond starting a program shows;
- list: `varnolik-cli list` (today and the next 6 days) in a directory of 100 years of month
  files, the time from exec to the last line, beside `calcurse -d 7` and `khal list today 7d`
  on the same appointments (imported into each from our own export);
- export: 100 years of full months (every slot of every day) to a file, events per second and
  peak resident memory, also for 10 years (memory must not grow with the months), beside
  `calcurse -xical` and `calcurse -i` on the same data when --calcurse-full is given, else on
  the 10 years;
- import: a 50,000-event file (cut from our own export) into an empty directory, events per second
  and peak memory (from the file and from standard input), beside `calcurse -i` of the same
  file; and how soon `import /dev/zero` is refused, at what peak; with --import-large, one import
  of a larger file (500,000 events: about 95 MiB), its time and peak memory.

Every peer is timed in rounds with ours: one run of each, back to back, the order turned each
round, and the peer's time over ours taken round by round; the median of those is printed.
"""

import argparse
import calendar
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_support import DEFAULT_ROUNDS, paired, spread
from varnolik_files import write_month_file

ENV = dict(os.environ, TZ="Europe/Berlin", LANG="C.UTF-8")


def write_months(path, first_year, years, half_hours):
    events = 0
    for year in range(first_year, first_year + years):
        for month in range(1, 13):
            slots = {(day, h): f"Meeting {day:02d}.{month:02d} #{h}"
                     for day in range(1, calendar.monthrange(year, month)[1] + 1) for h in half_hours}
            write_month_file(path, year, month, slots)
            events += len(slots)
    return events


def run_once(command, stdout=subprocess.PIPE):
    """Wall seconds of one run, its output read to its end through a pipe; and the output."""
    start = time.perf_counter()
    run = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, env=ENV)
    seconds = time.perf_counter() - start
    if run.returncode not in (0, 3):
        raise SystemExit(f"{command[0]} failed ({run.returncode}): {run.stderr.decode()[:300]}")
    return seconds, run.stdout


def timer(command):
    """A function that runs `command` once and gives its wall seconds."""
    return lambda: run_once(command)[0]


def peak_kib(command, stdin=None):
    """Peak resident memory of one run of `command`, in KiB (reading `stdin`, a path, if given)."""
    with open(stdin or os.devnull, "rb") as given:
        run = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdin=given, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=ENV)
    return int(run.stderr.decode().strip().splitlines()[-1])


def print_pairs(name, peer_name, pairs):
    print(f"  {name:<28} {spread(pairs.ours, ' ms', 1000, 2)}")
    print(f"  {peer_name:<28} {spread(pairs.peer, ' ms', 1000, 2)}   {pairs.ratio_text(f'{peer_name} / ours')}")


FLOOR_SOURCE = """#include <string>
int main(int argc, char** argv) { std::string name(argv[0]); return argc > 1 && name.empty(); }
"""


def bench_start(cli, work, rounds):
    """Each command that needs no iCalendar library, against the floor, paired round by round."""
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        print("start: no C++ compiler for the floor program")
        return
    source = os.path.join(work, "floor.cpp")
    floor = os.path.join(work, "floor")
    with open(source, "w") as f:
        f.write(FLOOR_SOURCE)
    subprocess.run([compiler, "-O2", "-o", floor, source], check=True)
    data = os.path.join(work, "start-data")
    os.mkdir(data)
    events = write_months(data, 2026, 1, [1, 5, 12])
    print(f"start: a directory of one year, {events} appointments; beside the floor, an empty C++ program "
          f"linked with libstdc++ alone")
    commands = [("list", [cli, "-C", data, "list", "--from", "2026-06-01"]),
                ("search", [cli, "-C", data, "search", "Meeting 15.06"]),
                ("remind --dry-run", [cli, "-C", data, "remind", "--dry-run", "--within", "1h"])]
    for name, command in commands:
        pairs = paired(timer(command), timer([floor]), rounds * 5)
        ratios = [o / f for o, f in zip(pairs.ours, pairs.peer) if f > 0]
        print(f"  varnolik-cli {name:<17} {spread(pairs.ours, ' ms', 1000, 2)}   ours / floor per round: median "
              f"x{statistics.median(ratios):.2f} ({min(ratios):.2f}..{max(ratios):.2f}, {len(ratios)} rounds)")
        print(f"  {'floor':<30} {spread(pairs.peer, ' ms', 1000, 2)}")


def bench_list(cli, work, rounds, per_day):
    data = os.path.join(work, "list-data")
    os.mkdir(data)
    half_hours = [1, 5, 12][:per_day]
    events = write_months(data, 1970, 100, half_hours)
    print(f"list: 100 years (1970-2069) of month files, {events} appointments ({per_day} a day)")
    ours = [cli, "-C", data, "list"]
    print(f"  (varnolik-cli list writes {run_once(ours)[1].decode().count(chr(10))} lines)")

    ics = os.path.join(work, "list.ics")
    subprocess.run([cli, "-C", data, "export", "-o", ics], env=ENV, check=True)
    if shutil.which("calcurse"):
        home = os.path.join(work, "calcurse-list")
        os.mkdir(home)
        start = time.perf_counter()
        subprocess.run(["calcurse", "-D", home, "-C", home, "-i", ics], env=ENV, stdout=subprocess.DEVNULL, check=True)
        print(f"  (calcurse -i of those {events}: {time.perf_counter() - start:.1f} s)")
        pairs = paired(timer(ours), timer(["calcurse", "-D", home, "-C", home, "-d", "7"]), rounds)
        print_pairs("varnolik-cli list", "calcurse -d 7", pairs)
    else:
        print("  calcurse: not installed")
    if shutil.which("khal"):
        vdir = os.path.join(work, "khal-vdir")
        subprocess.run([cli, "-C", data, "export", "--vdir", vdir], env=ENV, check=True, stderr=subprocess.DEVNULL)
        config = os.path.join(work, "khal.conf")
        with open(config, "w") as f:
            f.write(f"[calendars]\n[[home]]\npath = {vdir}\n[locale]\nlocal_timezone = Europe/Berlin\n"
                    f"default_timezone = Europe/Berlin\n[sqlite]\npath = {work}/khal.db\n")
        command = ["khal", "-c", config, "list", "today", "7d"]
        start = time.perf_counter()
        subprocess.run(command, env=ENV, stdout=subprocess.DEVNULL, check=True)
        print(f"  (khal's first run, filling its cache: {time.perf_counter() - start:.1f} s)")
        pairs = paired(timer(ours), timer(command), rounds)
        print_pairs("varnolik-cli list", "khal list today 7d", pairs)
    else:
        print("  khal: not installed")


def bench_export(cli, work, runs, rounds, calcurse_full):
    print("export: every slot of every day in use, to a file")
    results = {}
    for years in (10, 100):
        data = os.path.join(work, f"export-{years}")
        os.mkdir(data)
        events = write_months(data, 2001, years, list(range(1, 23)))
        out = os.path.join(work, f"export-{years}.ics")
        command = [cli, "-C", data, "export", "-o", out]
        times = [run_once(command)[0] for _ in range(runs)]
        memory = peak_kib(command)
        results[years] = (data, out, events)
        print(f"  {years:3d} years, {events:7d} events: {spread(times, ' s', 1, 2)}, "
              f"{events / statistics.median(times):9.0f} events/s, peak {memory / 1024:6.1f} MiB, "
              f"{os.path.getsize(out) / 2**20:6.1f} MiB written")
    if not shutil.which("calcurse"):
        print("  calcurse: not installed")
        return
    years = 100 if calcurse_full else 10
    data, out, events = results[years]
    home = os.path.join(work, f"calcurse-{years}")
    os.mkdir(home)
    start = time.perf_counter()
    subprocess.run(["calcurse", "-D", home, "-C", home, "-i", out], env=ENV, stdout=subprocess.DEVNULL, check=True)
    print(f"  (calcurse -i of the {years} years: {time.perf_counter() - start:.2f} s)")
    theirs = ["calcurse", "-D", home, "-C", home, "-xical"]
    pairs = paired(timer([cli, "-C", data, "export", "-o", out + ".again"]), timer(theirs), rounds)
    memory = peak_kib(theirs)
    print(f"  {years} years, {events} events, paired:")
    print_pairs("varnolik-cli export -o", "calcurse -xical", pairs)
    print(f"  calcurse -xical peak {memory / 1024:6.1f} MiB")


def import_file(cli, work, count, name):
    """A `count`-event file cut from our own export of full months, events in date order."""
    source = os.path.join(work, f"{name}-source")
    os.mkdir(source)
    events = 0
    year = 2001
    while events < count:
        events += write_months(source, year, 1, list(range(1, 23)))
        year += 1
    out = os.path.join(work, f"{name}.ics")
    run_once([cli, "-C", source, "export", "-o", out])
    shutil.rmtree(source, True)
    # The file is cut to its first `count` events, whole ones.
    with open(out, "rb") as f:
        text = f.read()
    head, _, body = text.partition(b"BEGIN:VEVENT")
    parts = (b"BEGIN:VEVENT" + body).split(b"END:VEVENT\r\n")[:count]
    with open(out, "wb") as f:
        f.write(head + b"END:VEVENT\r\n".join(parts) + b"END:VEVENT\r\nEND:VCALENDAR\r\n")
    return out


def bench_import(cli, work, rounds, count):
    """import of a `count`-event file (cut from our own export of full months) into an empty
    directory, in rounds with calcurse -i of the same file into an empty directory of its own."""
    print(f"import: a {count}-event file into an empty directory")
    out = import_file(cli, work, count, "import")
    targets = iter(range(10**9))

    def fresh():
        target = os.path.join(work, f"import-{next(targets)}")
        os.mkdir(target)
        return target

    ours = lambda: run_once([cli, "-C", fresh(), "import", out], stdout=subprocess.DEVNULL)[0]  # noqa: E731
    memory = peak_kib([cli, "-C", fresh(), "import", out])
    piped = peak_kib([cli, "-C", fresh(), "import", "-"], stdin=out)
    print(f"  ({os.path.getsize(out) / 2**20:.1f} MiB; varnolik-cli import peak {memory / 1024:6.1f} MiB "
          f"from the file, {piped / 1024:6.1f} MiB from standard input)")
    start = time.perf_counter()
    refused = peak_kib([cli, "-C", fresh(), "import", "/dev/zero"])
    print(f"  (varnolik-cli import /dev/zero refused in {time.perf_counter() - start:.2f} s, "
          f"peak {refused / 1024:6.1f} MiB)")
    if not shutil.which("calcurse"):
        times = [ours() for _ in range(rounds)]
        print(f"  varnolik-cli import: {spread(times, ' s', 1, 2)}, peak {memory / 1024:6.1f} MiB")
        print("  calcurse: not installed")
        return

    def theirs():
        home = fresh()
        return run_once(["calcurse", "-D", home, "-C", home, "-i", out], stdout=subprocess.DEVNULL)[0]

    pairs = paired(ours, theirs, rounds)
    print_pairs("varnolik-cli import", "calcurse -i", pairs)
    home = fresh()
    peer_memory = peak_kib(["calcurse", "-D", home, "-C", home, "-i", out])
    print(f"  varnolik-cli import peak {memory / 1024:6.1f} MiB against calcurse's {peer_memory / 1024:6.1f} MiB, "
          f"{count / statistics.median(pairs.ours):9.0f} events/s against calcurse's "
          f"{count / statistics.median(pairs.peer):9.0f}")


def bench_import_large(cli, work, count):
    """One import of a large file into an empty directory, from the file and from standard input:
    its time and peak memory, beside the 50,000-event import's, to show how the peak grows with the file."""
    out = import_file(cli, work, count, "import-large")
    print(f"import: a {count}-event file ({os.path.getsize(out) / 2**20:.1f} MiB) into an empty directory, "
          f"one run each")
    for n, (name, given, stdin) in enumerate((("from the file", out, None), ("from standard input", "-", out))):
        target = os.path.join(work, f"import-large-{n}")
        os.mkdir(target)
        start = time.perf_counter()
        memory = peak_kib([cli, "-C", target, "import", given], stdin=stdin)
        seconds = time.perf_counter() - start
        print(f"  varnolik-cli import {name:<20} {seconds:6.2f} s, {count / seconds:9.0f} events/s, "
              f"peak {memory / 1024:6.1f} MiB")
        shutil.rmtree(target, True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="the varnolik-cli binary")
    parser.add_argument("--rounds", type=int, default=DEFAULT_ROUNDS,
                        help=f"rounds of ours and each peer back to back (default {DEFAULT_ROUNDS})")
    parser.add_argument("--quick", action="store_true", help="3 rounds, one run of each export, a 5,000-event import")
    parser.add_argument("--per-day", type=int, default=1, choices=(1, 2, 3),
                        help="appointments a day in the list directory (khal's first run grows with it)")
    parser.add_argument("--import-events", type=int, default=50000)
    parser.add_argument("--import-large", type=int, default=0, metavar="EVENTS",
                        help="also one import of a file of this many events (500000: about 95 MiB), from "
                             "the file and from standard input, its time and peak memory")
    parser.add_argument("--calcurse-full", action="store_true",
                        help="also give calcurse the 100 full years (its import takes long)")
    parser.add_argument("--skip-list", action="store_true")
    parser.add_argument("--skip-export", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.import_events = 3, 5000
    work = tempfile.mkdtemp(prefix="varnolik-cli-bench-")
    try:
        print(f"rounds against each peer: {args.rounds}, ours and the peer's back to back, the order "
              f"turned each round; the peer's time over ours taken round by round")
        bench_start(args.cli, work, args.rounds)
        if not args.skip_list:
            bench_list(args.cli, work, args.rounds, args.per_day)
        if not args.skip_export:
            bench_export(args.cli, work, 1 if args.quick else 3, args.rounds, args.calcurse_full)
        bench_import(args.cli, work, args.rounds, args.import_events)
        if args.import_large:
            bench_import_large(args.cli, work, args.import_large)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    sys.exit(main())
