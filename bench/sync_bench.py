#!/usr/bin/env python3
"""How long `varnolik-cli sync` takes when there is nothing, or little, to do, over 1 year and
10 years of full months (682 appointments each) already synced once. Measures and prints; it
asserts nothing. The directories go to /dev/shm when it is there, so that the first sync (which
writes one file per appointment) is not bounded by the disk.

A run keeps the stamps of both sides only once they are older than the file system's clock
tick (a later write in the same tick would leave them the same), so each measured run follows a
pause and a run that keeps them, and its change is a moment old, as with runs from a timer.

    python3 bench/sync_bench.py --cli build-release/src/cli/varnolik-cli [--runs 7]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

from bench_support import varnolik_files
from varnolik_files import month_file_name, month_record

SLOTS = 682


def full_month(year, month):
    return {slot: f"Meeting {year}-{month:02d} #{slot}" for slot in range(1, SLOTS + 1)}


# The peak resident memory of each kind of run, in KiB, as the runs went.
peaks = {}


def run(cli, data, vdir, kind=None):
    started = time.perf_counter()
    with subprocess.Popen([cli, "-C", data, "sync", "--vdir", vdir], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env={**os.environ, "TZ": "UTC"}) as done:
        errors = done.stderr.read()
        _, status, usage = os.wait4(done.pid, 0)
        done.returncode = os.waitstatus_to_exitcode(status)
    elapsed = time.perf_counter() - started
    if done.returncode not in (0, 3):
        raise SystemExit(f"sync failed ({done.returncode}): {errors}")
    if kind:
        peaks[kind] = max(peaks.get(kind, 0), usage.ru_maxrss)
    return elapsed


def settle(cli, data, vdir):
    time.sleep(2.1)
    run(cli, data, vdir)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--years", default="1,10", help="the calendars' lengths in years (default 1,10)")
    args = parser.parse_args()
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    print(f"{'calendar':>10} {'events':>8} {'first sync':>11} {'nothing to do':>14} {'one slot changed':>17} "
          f"{'one vdir file changed':>22}")
    for years in (int(y) for y in args.years.split(",")):
        root = tempfile.mkdtemp(prefix="varnolik-sync-bench-", dir=base)
        try:
            data, vdir = os.path.join(root, "data"), os.path.join(root, "vdir")
            os.makedirs(data)
            os.makedirs(vdir)
            for year in range(1990, 1990 + years):
                for month in range(1, 13):
                    varnolik_files.write_month_file(data, year, month, full_month(year, month))
            first = run(args.cli, data, vdir, "first sync")
            settle(args.cli, data, vdir)
            idle = [run(args.cli, data, vdir, "nothing to do") for _ in range(args.runs)]
            changed = []
            for n in range(args.runs):
                settle(args.cli, data, vdir)
                path = os.path.join(data, month_file_name(1990, 1))
                with open(path, "r+b") as f:
                    f.write(month_record(1, f"Changed {n}"))  # the first record, in place
                time.sleep(0.1)
                changed.append(run(args.cli, data, vdir, "one slot changed"))
            # The phone changes one event: vdirsyncer writes the new version and renames it over.
            replaced = []
            name = sorted(n for n in os.listdir(vdir) if n.endswith(".ics"))[0]
            for n in range(args.runs):
                settle(args.cli, data, vdir)
                path = os.path.join(vdir, name)
                with open(path) as f:
                    text = f.read()
                head, _, rest = text.partition("SUMMARY:")
                with open(path + ".tmp", "w") as f:
                    f.write(head + f"SUMMARY:From the phone {n}\n" + rest.partition("\n")[2])
                os.rename(path + ".tmp", path)
                time.sleep(0.1)
                replaced.append(run(args.cli, data, vdir, "one vdir file changed"))
            print(f"{years:>4} years {years * 12 * SLOTS:>8} {first:>10.2f}s "
                  f"{statistics.median(idle) * 1000:>11.1f} ms {statistics.median(changed) * 1000:>14.1f} ms "
                  f"{statistics.median(replaced) * 1000:>19.1f} ms")
            print("    peak resident memory: " +
                  ", ".join(f"{kind} {peak / 1024:.1f} MiB" for kind, peak in peaks.items()))
            peaks.clear()
        finally:
            shutil.rmtree(root, ignore_errors=True)
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f"peak resident memory of a sync: {usage.ru_maxrss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
