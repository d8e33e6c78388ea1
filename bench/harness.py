"""Side-by-side timing of whole commands: each command runs several times in
turn, and the report gives the median wall time, the median peak memory
(largest resident set of the process, as GNU time reports it) and the ratio
of each peer's median to the first command's."""

import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, prepare=None):
    """Runs argv once; returns (wall seconds, peak RSS in KiB). prepare() is
    called before each run and is not timed (removing an output tree, say)."""
    if prepare:
        prepare()
    # GNU time measures the command in a fresh process; a child forked from
    # this (large) Python process would count the parent's pages as its own.
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report.name,
                                *map(str, argv)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if code != 0:
            sys.exit(f"command failed ({code}): {' '.join(map(str, argv))}")
        rss = int(report.read().split()[-1])
    return wall, rss


def compare(title, commands, runs=5, warmup=1):
    """commands: list of (label, argv, prepare or None); the first is ours.
    They run interleaved, so drift of the machine hits all alike."""
    samples = {label: [] for label, _, _ in commands}
    for i in range(warmup + runs):
        for label, argv, prepare in commands:
            wall, rss = run_once(argv, prepare=prepare)
            if i >= warmup:
                samples[label].append((wall, rss))
    print(f"\n== {title} ({runs} runs, medians)")
    base = statistics.median(w for w, _ in samples[commands[0][0]])
    print(f"{'command':<28}{'wall s':>10}{'peak MiB':>10}{'vs ours':>10}")
    for label, _, _ in commands:
        wall = statistics.median(w for w, _ in samples[label])
        rss = statistics.median(r for _, r in samples[label]) / 1024
        print(f"{label:<28}{wall:>10.3f}{rss:>10.1f}{wall / base:>9.2f}x")
    return samples
