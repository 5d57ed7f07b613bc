#!/usr/bin/env python3
"""varnolik-cli search and remind over 100 years of full month files (every slot of every day in
use), beside calcurse -Q --filter-pattern on the same appointments, the two timed in rounds of
one run each back to back (the order turned each round) and the ratio taken round by round. It
measures and prints; it checks only that both programs found the same number of appointments."""

import argparse
import calendar
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

from bench_support import DEFAULT_ROUNDS, paired
from varnolik_files import slot_start, write_month_file

def build(data_dir, calcurse_dir, first_year, years, every):
    """Every slot of every day in use; one in `every` is a "Dentist" appointment."""
    count = marked = 0
    with open(os.path.join(calcurse_dir, "apts"), "w") as apts:
        for year in range(first_year, first_year + years):
            for month in range(1, 13):
                slots = {}
                for day in range(1, calendar.monthrange(year, month)[1] + 1):
                    for half_hour in range(1, 23):
                        count += 1
                        if count % every == 0:
                            text = f"Dentist, room {count % 97}"
                            marked += 1
                        else:
                            text = f"Meeting {year}-{month:02d}-{day:02d} #{half_hour}"
                        slots[(day, half_hour)] = text
                        hour, minute = slot_start(half_hour)
                        end_hour, end_minute = (hour, 30) if minute == 0 else (hour + 1, 0)
                        apts.write(f"{month:02d}/{day:02d}/{year} @ {hour:02d}:{minute:02d} -> "
                                   f"{month:02d}/{day:02d}/{year} @ {end_hour:02d}:{end_minute:02d} |{text}\n")
                write_month_file(data_dir, year, month, slots)
    for name in ("conf", "todo"):
        open(os.path.join(calcurse_dir, name), "w").close()
    return count, marked


def timed(command, runs, env=None):
    """Wall-clock ms and the child's CPU ms (user + system) of each run, and the last run's output."""
    walls, cpus, output = [], [], ""
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.perf_counter()
        run = subprocess.run(command, capture_output=True, text=True, env=env)
        walls.append((time.perf_counter() - started) * 1000)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
        output = run.stdout
        if run.returncode not in (0, 1):
            raise SystemExit(f"{command[0]} ended with {run.returncode}: {run.stderr}")
    return walls, cpus, output


def row(name, walls, cpus, found):
    print(f"  {name:<58} {statistics.median(walls):9.2f} {min(walls):9.2f} {max(walls):9.2f} "
          f"{statistics.median(cpus):9.2f}  {found}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True, help="the varnolik-cli to measure")
    parser.add_argument("--years", type=int, default=100)
    parser.add_argument("--first-year", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=DEFAULT_ROUNDS,
                        help=f"rounds of ours and calcurse back to back (default {DEFAULT_ROUNDS})")
    parser.add_argument("--every", type=int, default=1000, help="one Dentist in this many slots")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="varnolik-cli-bench-")
    try:
        data_dir, calcurse_dir = os.path.join(work, "data"), os.path.join(work, "calcurse")
        os.mkdir(data_dir)
        os.mkdir(calcurse_dir)
        count, marked = build(data_dir, calcurse_dir, args.first_year, args.years, args.every)
        size = sum(os.path.getsize(os.path.join(data_dir, n)) for n in os.listdir(data_dir))
        last = args.first_year + args.years - 1
        print(f"{args.years} years ({args.first_year}..{last}), {len(os.listdir(data_dir))} month files, "
              f"{size / 1e6:.1f} MB, {count} appointments, {marked} of them Dentist")
        print(f"  {'':<58} {'median':>9} {'min':>9} {'max':>9} {'cpu med':>9}  found   (ms)")

        search = [args.cli, "-C", data_dir, "search", "dentist"]
        walls, cpus, out = timed(search, args.runs)
        ours = len(out.splitlines())
        row("varnolik-cli search dentist", walls, cpus, ours)
        walls, cpus, out = timed([args.cli, "-C", data_dir, "search", "--json", "dentist"], args.runs)
        row("varnolik-cli search --json dentist", walls, cpus, len(out.splitlines()))
        walls, cpus, out = timed([args.cli, "-C", data_dir, "search", "no such text"], args.runs)
        row("varnolik-cli search 'no such text' (all read)", walls, cpus, len(out.splitlines()))

        if shutil.which("calcurse"):
            command = ["calcurse", "-D", calcurse_dir, "-Q", "--from", f"01/01/{args.first_year}",
                       "--to", f"12/31/{last}", "--filter-pattern", "Dentist"]
            runs = {"ours": ([], []), "peer": ([], [])}
            outputs = {}

            def once(name, argv):
                wall, cpu, outputs[name] = timed(argv, 1)
                runs[name][0].extend(wall)
                runs[name][1].extend(cpu)
                return wall[0]

            pairs = paired(lambda: once("ours", search), lambda: once("peer", command), args.rounds)
            theirs = sum(1 for line in outputs["peer"].splitlines() if line.startswith("\t"))
            row("varnolik-cli search dentist, paired with calcurse", *runs["ours"], len(outputs["ours"].splitlines()))
            row("calcurse -Q --filter-pattern Dentist", *runs["peer"], theirs)
            print(f"  {pairs.ratio_text('calcurse / varnolik-cli (wall)')}; same count found: {theirs == ours}")
        else:
            print("  calcurse is not installed; its row is left out")

        # remind at the real time, which the default years cover.
        env = dict(os.environ, TZ=os.environ.get("TZ", "UTC"))
        walls, cpus, out = timed([args.cli, "-C", data_dir, "remind", "--dry-run"], args.runs, env)
        row("varnolik-cli remind --dry-run (15m)", walls, cpus, len(out.splitlines()))
        walls, cpus, out = timed([args.cli, "-C", data_dir, "remind", "--dry-run", "--within", "31d"], args.runs, env)
        row("varnolik-cli remind --dry-run --within 31d", walls, cpus, len(out.splitlines()))
        subprocess.run([args.cli, "-C", data_dir, "remind", "--within", "31d"], capture_output=True, env=env)
        walls, cpus, out = timed([args.cli, "-C", data_dir, "remind"], args.runs, env)
        row("varnolik-cli remind (15m, all already given)", walls, cpus, len(out.splitlines()))
        log = os.path.join(data_dir, ".varnolik.remind")
        walls, cpus, out = [], [], ""
        for _ in range(args.runs):
            if os.path.exists(log):
                os.remove(log)
            w, c, out = timed([args.cli, "-C", data_dir, "remind", "--within", "1d"], 1, env)
            walls += w
            cpus += c
        row("varnolik-cli remind --within 1d (gives all, writes the log)", walls, cpus, len(out.splitlines()))
        print("  (no process startup is subtracted; 'cpu' is the child's user + system time)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
