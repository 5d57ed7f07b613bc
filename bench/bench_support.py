"""What every benchmark shares: the data file formats and the clock from the tests' own module
(tests/support/varnolik_files.py), figures as a median with its range, and ours timed against a
peer in interleaved pairs, so that whatever the machine does meanwhile falls on both alike.
Benchmarks measure and print; they never judge a figure."""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import varnolik_files  # noqa: E402,F401

# Rounds of ours against a peer unless a benchmark is told otherwise.
DEFAULT_ROUNDS = 10


def spread(values, unit="", scale=1.0, digits=1):
    """The median and, when they differ, the range: "12.3 ms (11.9..13.0)"."""
    if not values:
        return "n/a"
    values = [v * scale for v in values]
    median = statistics.median(values)
    if min(values) == max(values):
        return f"{median:.{digits}f}{unit}"
    return f"{median:.{digits}f}{unit} ({min(values):.{digits}f}..{max(values):.{digits}f})"


class Pairs:
    """The figures of rounds that each measured ours and the peer once, back to back."""

    def __init__(self):
        self.ours, self.peer = [], []

    def add(self, ours, peer):
        self.ours.append(ours)
        self.peer.append(peer)

    def ratios(self):
        """The peer's figure over ours, round by round (above 1: ours took less)."""
        return [p / o for o, p in zip(self.ours, self.peer) if o > 0]

    def ratio_text(self, what="peer/ours"):
        ratios = self.ratios()
        if not ratios:
            return f"{what}: n/a"
        return f"{what} per round: median x{statistics.median(ratios):.2f} ({min(ratios):.2f}..{max(ratios):.2f}, " \
               f"{len(ratios)} rounds)"

    def __bool__(self):
        return bool(self.ours)


def paired(ours, peer, rounds, pairs=None):
    """Runs ours() and peer() once in each of `rounds` rounds, ours first in even rounds and the
    peer first in odd ones, and keeps what each gives (seconds, bytes, ...) as a pair."""
    pairs = pairs if pairs is not None else Pairs()
    for n in range(rounds):
        if n % 2 == 0:
            mine = ours()
            theirs = peer()
        else:
            theirs = peer()
            mine = ours()
        pairs.add(mine, theirs)
    return pairs
