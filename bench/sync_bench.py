#!/usr/bin/env python3
"""How long `varnolik-cli sync` takes when there is nothing, or little, to do, over 1 year and
10 years of full months (682 appointments each) already synced once. Measures and prints; it
asserts nothing. The directories go to /dev/shm when it is there, so that the first sync (which
writes one file per appointment) is not bounded by the disk.

A run keeps the stamps of both sides only once they are older than the file system's clock
tick (a later write in the same tick would leave them the same), so each measured run follows a
pause and a run that keeps them, and its change is a moment old, as with runs from a timer.

vdirsyncer, where it is installed, syncs the same vdir with a second folder beside it (a pair of
filesystem storages, so no server's time is in its figures): its first sync, and the runs with
nothing to do and with one vdir file changed, each taken right after ours.

    python3 bench/sync_bench.py --cli build-release/src/cli/varnolik-cli [--runs 7] [--vdirsyncer-years 1]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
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


class Vdirsyncer:
    """vdirsyncer syncing the vdir with a folder of its own, timed as ours is."""

    def __init__(self, root, vdir):
        self.config = os.path.join(root, "vdirsyncer.conf")
        mirror = os.path.join(root, "mirror")
        os.makedirs(mirror)
        with open(self.config, "w") as f:
            f.write(f'[general]\nstatus_path = "{os.path.join(root, "vdirsyncer-status")}"\n'
                    '[pair bench]\na = "bench_vdir"\nb = "bench_mirror"\ncollections = null\n'
                    'conflict_resolution = "a wins"\n'
                    f'[storage bench_vdir]\ntype = "filesystem"\npath = "{vdir}"\nfileext = ".ics"\n'
                    f'[storage bench_mirror]\ntype = "filesystem"\npath = "{mirror}"\nfileext = ".ics"\n')
        self.command(["discover", "bench"])

    def command(self, args):
        done = subprocess.run(["vdirsyncer", "-c", self.config, *args], input="", capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(f"vdirsyncer {' '.join(args)} failed ({done.returncode}): {done.stderr}")

    def run(self):
        started = time.perf_counter()
        self.command(["sync"])
        return time.perf_counter() - started


def settle(cli, data, vdir):
    time.sleep(2.1)
    run(cli, data, vdir)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--years", default="1,10", help="the calendars' lengths in years (default 1,10)")
    parser.add_argument("--vdirsyncer-years", default="1",
                        help="the lengths at which vdirsyncer runs beside ours (default 1; its first sync "
                             "of 10 years takes minutes; empty for none)")
    args = parser.parse_args()
    peer_years = {int(y) for y in args.vdirsyncer_years.split(",") if y}
    if peer_years and shutil.which("vdirsyncer") is None:
        print("vdirsyncer is not installed: ours alone", file=sys.stderr)
        peer_years = set()
    largest = 0  # KiB, ours alone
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
            peer = Vdirsyncer(root, vdir) if years in peer_years else None
            peer_times = {"first sync": [peer.run()] if peer else [], "nothing to do": [],
                          "one vdir file changed": []}
            settle(args.cli, data, vdir)
            idle = []
            for _ in range(args.runs):
                idle.append(run(args.cli, data, vdir, "nothing to do"))
                if peer:
                    peer_times["nothing to do"].append(peer.run())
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
                if peer:
                    peer_times["one vdir file changed"].append(peer.run())
            print(f"{years:>4} years {years * 12 * SLOTS:>8} {first:>10.2f}s "
                  f"{statistics.median(idle) * 1000:>11.1f} ms {statistics.median(changed) * 1000:>14.1f} ms "
                  f"{statistics.median(replaced) * 1000:>19.1f} ms")
            if peer:
                print("    vdirsyncer, the same vdir with a folder: " +
                      ", ".join(f"{kind} {statistics.median(times) * 1000:.1f} ms"
                                for kind, times in peer_times.items()))
            print("    peak resident memory: " +
                  ", ".join(f"{kind} {peak / 1024:.1f} MiB" for kind, peak in peaks.items()))
            largest = max(largest, *peaks.values())
            peaks.clear()
        finally:
            shutil.rmtree(root, ignore_errors=True)
    print(f"peak resident memory of a sync: {largest / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
