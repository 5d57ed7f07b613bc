"""varnolik-cli figures beside its peers. Measurements only: nothing here passes or fails.

- list: `varnolik-cli list` (today and the next 6 days) in a directory of 100 years of month
  files, the time from exec to the last line, beside `calcurse -d 7` and `khal list today 7d`
  on the same appointments (imported into each from our own export);
- export: 100 years of full months (every slot of every day) to a file, events per second and
  peak resident memory, also for 10 years (memory must not grow with the months), beside
  `calcurse -xical` and `calcurse -i` on the same data when --calcurse-full is given, else on
  the 10 years;
- import: a 50,000-event file (cut from our own export) into an empty directory, events per second
  and peak memory, beside `calcurse -i` of the same file.
"""

import argparse
import calendar
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PREFIXES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
ENV = dict(os.environ, TZ="Europe/Berlin", LANG="C.UTF-8")


def month_name(year, month):
    digits = f"{year - 1900:02d}" if 1900 <= year <= 1999 else f"{year:04d}"
    return f"{PREFIXES[month - 1]}{digits}apt.dat"


def write_months(path, first_year, years, half_hours):
    events = 0
    for year in range(first_year, first_year + years):
        for month in range(1, 13):
            data = bytearray()
            for day in range(1, calendar.monthrange(year, month)[1] + 1):
                for h in half_hours:
                    data += struct.pack("<H", (day - 1) * 22 + h) + f"Meeting {day:02d}.{month:02d} #{h}".encode().ljust(32)
                    events += 1
            with open(os.path.join(path, month_name(year, month)), "wb") as f:
                f.write(data)
    return events


def timed(command, runs, **kwargs):
    """Median and range of wall seconds over `runs`, output read to its end through a pipe."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, **kwargs)
        times.append(time.perf_counter() - start)
        if run.returncode not in (0, 3):
            raise SystemExit(f"{command[0]} failed ({run.returncode}): {run.stderr.decode()[:300]}")
    return statistics.median(times), min(times), max(times), run.stdout


def peak_kib(command):
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env=ENV)
    return int(run.stderr.decode().strip().splitlines()[-1])


def ms(t):
    return f"{t * 1000:8.2f} ms"


def bench_list(cli, work, runs, per_day):
    data = os.path.join(work, "list-data")
    os.mkdir(data)
    half_hours = [1, 5, 12][:per_day]
    events = write_months(data, 1970, 100, half_hours)
    print(f"list: 100 years (1970-2069) of month files, {events} appointments ({per_day} a day)")
    ours = timed([cli, "-C", data, "list"], runs)
    lines = ours[3].decode().count("\n")
    print(f"  varnolik-cli list           {ms(ours[0])}  (range {ms(ours[1]).strip()} .. {ms(ours[2]).strip()}, "
          f"{lines} lines)")

    ics = os.path.join(work, "list.ics")
    subprocess.run([cli, "-C", data, "export", "-o", ics], env=ENV, check=True)
    if shutil.which("calcurse"):
        home = os.path.join(work, "calcurse-list")
        os.mkdir(home)
        start = time.perf_counter()
        subprocess.run(["calcurse", "-D", home, "-C", home, "-i", ics], env=ENV, stdout=subprocess.DEVNULL, check=True)
        print(f"  (calcurse -i of those {events}: {time.perf_counter() - start:.1f} s)")
        theirs = timed(["calcurse", "-D", home, "-C", home, "-d", "7"], max(3, runs // 5))
        print(f"  calcurse -d 7               {ms(theirs[0])}  (range {ms(theirs[1]).strip()} .. "
              f"{ms(theirs[2]).strip()})   ours x{theirs[0] / ours[0]:.1f} faster")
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
        theirs = timed(command, max(3, runs // 5))
        print(f"  khal list today 7d          {ms(theirs[0])}  (range {ms(theirs[1]).strip()} .. "
              f"{ms(theirs[2]).strip()})   ours x{theirs[0] / ours[0]:.1f} faster")
    else:
        print("  khal: not installed")


def bench_export(cli, work, runs, calcurse_full):
    print("export: every slot of every day in use, to a file")
    results = {}
    for years in (10, 100):
        data = os.path.join(work, f"export-{years}")
        os.mkdir(data)
        events = write_months(data, 2001, years, list(range(1, 23)))
        out = os.path.join(work, f"export-{years}.ics")
        median, low, high, _ = timed([cli, "-C", data, "export", "-o", out], runs)
        memory = peak_kib([cli, "-C", data, "export", "-o", out])
        results[years] = (data, out, events)
        print(f"  {years:3d} years, {events:7d} events: {median:7.2f} s, {events / median:9.0f} events/s, "
              f"peak {memory / 1024:6.1f} MiB, {os.path.getsize(out) / 2**20:6.1f} MiB written")
    if not shutil.which("calcurse"):
        print("  calcurse: not installed")
        return
    years = 100 if calcurse_full else 10
    data, out, events = results[years]
    home = os.path.join(work, f"calcurse-{years}")
    os.mkdir(home)
    start = time.perf_counter()
    subprocess.run(["calcurse", "-D", home, "-C", home, "-i", out], env=ENV, stdout=subprocess.DEVNULL, check=True)
    imported = time.perf_counter() - start
    print(f"  calcurse -i, {years} years:    {imported:7.2f} s, {events / imported:9.0f} events/s")
    median, _, _, _ = timed(["calcurse", "-D", home, "-C", home, "-xical"], max(1, runs))
    memory = peak_kib(["calcurse", "-D", home, "-C", home, "-xical"])
    print(f"  calcurse -xical, {years} years: {median:7.2f} s, {events / median:9.0f} events/s, "
          f"peak {memory / 1024:6.1f} MiB")


def bench_import(cli, work, runs):
    """import of a 50,000-event file (our own export of every slot of 1,000 half-days' worth of
    months), into an empty directory each run, beside calcurse -i of the same file."""
    print("import: a 50,000-event file into an empty directory")
    source = os.path.join(work, "import-source")
    os.mkdir(source)
    events = 0
    year = 2001
    while events < 50000:
        events += write_months(source, year, 1, list(range(1, 23)))
        year += 1
    out = os.path.join(work, "import.ics")
    timed([cli, "-C", source, "export", "-o", out], 1)
    # The file is cut to its first 50,000 events, whole ones.
    with open(out, "rb") as f:
        text = f.read()
    head, _, body = text.partition(b"BEGIN:VEVENT")
    parts = (b"BEGIN:VEVENT" + body).split(b"END:VEVENT\r\n")[:50000]
    with open(out, "wb") as f:
        f.write(head + b"END:VEVENT\r\n".join(parts) + b"END:VEVENT\r\nEND:VCALENDAR\r\n")
    times = []
    for n in range(runs):
        target = os.path.join(work, f"import-{n}")
        os.mkdir(target)
        start = time.perf_counter()
        run = subprocess.run([cli, "-C", target, "import", out], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=ENV)
        times.append(time.perf_counter() - start)
        if run.returncode != 0:
            raise SystemExit(f"import failed ({run.returncode}): {run.stderr.decode()[:300]}")
    target = os.path.join(work, "import-memory")
    os.mkdir(target)
    memory = peak_kib([cli, "-C", target, "import", out])
    median = statistics.median(times)
    print(f"  varnolik-cli import: {median:7.2f} s, {50000 / median:9.0f} events/s, peak {memory / 1024:6.1f} MiB")
    if not shutil.which("calcurse"):
        print("  calcurse: not installed")
        return
    home = os.path.join(work, "calcurse-import")
    os.mkdir(home)
    start = time.perf_counter()
    subprocess.run(["calcurse", "-D", home, "-C", home, "-i", out], env=ENV, stdout=subprocess.DEVNULL, check=True)
    theirs = time.perf_counter() - start
    print(f"  calcurse -i:         {theirs:7.2f} s, {50000 / theirs:9.0f} events/s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="the varnolik-cli binary")
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    parser.add_argument("--per-day", type=int, default=1, choices=(1, 2, 3),
                        help="appointments a day in the list directory (khal's first run grows with it)")
    parser.add_argument("--calcurse-full", action="store_true",
                        help="also give calcurse the 100 full years (its import takes long)")
    parser.add_argument("--skip-export", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="varnolik-cli-bench-")
    try:
        bench_list(args.cli, work, 10 if args.quick else 50, args.per_day)
        if not args.skip_export:
            bench_export(args.cli, work, 1 if args.quick else 3, args.calcurse_full)
        bench_import(args.cli, work, 1 if args.quick else 3)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    sys.exit(main())
