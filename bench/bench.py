#!/usr/bin/env python3
"""Measures the calendar in a pseudo-terminal of 80 x 25 and prints a table.

Everything runs in temporary directories with today fixed at 13 March 2024 (libfaketime),
TERM=xterm-256color and LANG=C.UTF-8. Figures are medians with the range over the runs. It
measures and prints; it never judges a figure.

  start-up     exec to the title screen completely written ("Press any KEY to continue."
               arrived and the output went quiet), timed from the exec itself (the child
               reads the clock just before it), beside the floor: cat writing the same title
               bytes, timed the same way, which is what this harness measures for a program
               that does nothing but write them
  bytes/key    bytes written to the terminal for one key, beside the number of cells that
               really changed (from tmux capture-pane -e snapshots before and after that key)
               and the write() calls it took (/proc/<pid>/io)
  idle         CPU time, wake-ups (voluntary context switches) and bytes over 10 s of
               waiting for a key
  typeahead    2,000 keys (date moves, line entries, Space, Delete, month changes) written
               at once, a different script each run so the terminal's reads cut them in
               different places; the month files must come out as a model of the key rules
               says they must
  full month   a month with all 682 slots in use: F2 F1 pairs per second
  memory       peak resident set (VmHWM, the last reading before the process ended)
  peer         the same start-up and one-day move for calcurse, in rounds of ours and
               calcurse's back to back (the order turned each round), with calcurse's
               figure over ours taken round by round and the median of those printed;
               idle runs the two side by side over the same seconds
"""

import argparse
import shutil
import statistics
import subprocess
import sys

from bench_support import DEFAULT_ROUNDS, spread
from calendar_bench import KEY_SCENARIO, Bench
from pty_program import PtyProgram


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the Release calendar")
    parser.add_argument("--runs", type=int, default=7, help="runs per figure (default 7)")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--pairs", type=int, default=100, help="F2 F1 pairs per full-month run")
    parser.add_argument("--typeahead-keys", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=DEFAULT_ROUNDS,
                        help=f"rounds of ours and calcurse back to back (default {DEFAULT_ROUNDS})")
    parser.add_argument("--quick", action="store_true", help="3 runs, 3 rounds, 3 s idle, 30 pairs")
    parser.add_argument("--only", help="comma-separated: startup,keys,idle,typeahead,full,watch")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.rounds, args.idle_seconds, args.pairs = 3, 3, 3.0, 30
    only = set(args.only.split(",")) if args.only else {"startup", "keys", "idle", "typeahead", "full", "watch"}
    if shutil.which("tmux") is None:
        sys.exit("tmux is needed to count changed cells (apt-get install tmux)")

    bench = Bench(args.binary, args.runs, args.idle_seconds, args.pairs, args.typeahead_keys, args.rounds)
    out = []
    try:
        print(f"varnolik {args.binary}", flush=True)
        print(f"runs per figure: {args.runs}; rounds against the peer: {args.rounds}; "
              f"peer: {bench.calcurse or 'calcurse not installed'}"
              f"; temporary files on {filesystem(bench.root)}\n", flush=True)
        w = 52
        if "startup" in only:
            ours, floor, pairs = bench.startup()
            out.append(f"{'start-up, exec to the title screen':{w}} {spread(ours, ' ms', 1000, 2):24} "
                       f"calcurse {spread(pairs.peer, ' ms', 1000, 2):22}")
            if pairs:
                out.append(f"  {'calcurse/ours, paired rounds':{w - 2}} {pairs.ratio_text('time')}")
            beyond = (f"ours {1000 * (statistics.median(ours) - statistics.median(floor)):.2f} ms above it"
                      if ours and floor else "")
            out.append(f"  {'floor: cat of the same title bytes':{w - 2}} {spread(floor, ' ms', 1000, 2):24} "
                       f"{beyond}")
            flush(out)
        if "keys" in only:
            counts, writes = bench.key_bytes()
            cells = bench.changed_cells()
            out.append(f"{'bytes written for one key':{w}} {'bytes':24} {'cells changed':14} {'bytes/cell':11} "
                       f"write calls")
            for label, _ in KEY_SCENARIO:
                b = counts[label]
                c = cells.get(label)
                per = f"{statistics.median(b) / c:.1f}" if c else "-"
                out.append(f"  {label:{w - 2}} {spread(b, '', 1, 0):24} {c!s:14} {per:11} "
                           f"{spread(writes[label], '', 1, 0)}")
            pairs, peer_cells = bench.peer_day_move()
            if pairs:
                out.append(f"  {'calcurse, next day (t)':{w - 2}} {spread(pairs.peer, '', 1, 0):24} "
                           f"{peer_cells!s:14} ours (Right) {spread(pairs.ours, '', 1, 0)}")
                out.append(f"  {'calcurse/ours, paired rounds':{w - 2}} {pairs.ratio_text('bytes')}")
            flush(out)
        if "idle" in only:
            ours, peer = bench.idle()
            for name, results in (("varnolik", ours), ("calcurse", peer)):
                if results:
                    out.append(f"{f'idle {args.idle_seconds:g} s, {name}':{w}} "
                               f"cpu {spread([r['cpu_ms'] for r in results], ' ms', 1, 0)}, "
                               f"wake-ups {spread([r['wakeups'] for r in results], '', 1, 0)}, "
                               f"bytes {spread([r['bytes'] for r in results], '', 1, 0)}")
            flush(out)
        if "typeahead" in only:
            keys, results = bench.typeahead()
            good = sum(1 for r in results if not r["wrong"] and r["status"] == 0)
            length = spread([r["length"] for r in results], " B", 1, 0)
            out.append(f"{f'typeahead: {keys} keys ({length}) at once':{w}} "
                       f"{spread([r['seconds'] for r in results], ' ms', 1000, 0):24} "
                       f"output {spread([r['bytes'] for r in results], ' B', 1, 0)}")
            out.append(f"  {'month files as the key rules say':{w - 2}} {good} of {len(results)} runs "
                       f"({spread([r['files'] for r in results], '', 1, 0)} files each)")
            for r in results:
                if r["wrong"]:
                    out.append(f"    differ: {', '.join(r['wrong'])} (exit {r['status']})")
            flush(out)
        if "full" in only:
            results = bench.full_month()
            out.append(f"{f'full month (682 slots): F2 F1 pairs, {args.pairs} at once':{w}} "
                       f"{spread([r['pairs_per_s'] for r in results], ' pairs/s', 1, 0):24} "
                       f"file intact {sum(r['intact'] for r in results)} of {len(results)}")
            flush(out)
        if "watch" in only:
            seconds = bench.repaint_after_change()
            out.append(f"{'another program renames the shown month: to its repaint':{w}} "
                       f"{spread(seconds, ' ms', 1000, 2)}")
            saves = bench.saves_per_appointment()
            out.append(f"{'saves of the month file, per typed appointment':{w}} "
                       + ", ".join(f"{r['saves']} renames for {r['appointments']}" for r in saves))
            flush(out)
        out.append(f"{'peak resident memory (all runs above)':{w}} {spread(bench.peaks, ' MiB', 1 / 1024, 2):24} "
                   f"calcurse, started {spread(bench.peer_peaks, ' MiB', 1 / 1024, 2)}")
        flush(out)
    finally:
        for program in PtyProgram.started:
            if program.status is None:
                program.stop()
        shutil.rmtree(bench.root, ignore_errors=True)


def flush(lines):
    while lines:
        print(lines.pop(0), flush=True)


def filesystem(path):
    result = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True)
    lines = result.stdout.split()
    return lines[-1] if len(lines) > 1 else "an unknown file system"


if __name__ == "__main__":
    main()
