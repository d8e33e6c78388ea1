"""Side-by-side timing of whole commands: each command runs several times in
turn, and the report gives the median wall time, the median CPU time (user
plus system), the median peak memory (largest resident set of the process,
as GNU time reports it) and the ratio of each peer's medians to the first
command's. On a shared machine the CPU time is the steadier figure: waiting
for a core counts in the wall time only."""

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def run_once(argv, prepare=None):
    """Runs argv once; returns (wall seconds, peak RSS in KiB, CPU seconds).
    prepare() is called before each run and is not timed (removing an output
    tree, say)."""
    if prepare:
        prepare()
    # GNU time measures the command in a fresh process; a child forked from
    # this (large) Python process would count the parent's pages as its own.
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name,
                                *map(str, argv)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if code != 0:
            sys.exit(f"command failed ({code}): {' '.join(map(str, argv))}")
        rss, user, system = report.read().split()[-3:]
    return wall, int(rss), float(user) + float(system)


def compare(title, commands, runs=5, warmup=1):
    """commands: list of (label, argv, prepare or None); the first is ours.
    They run interleaved, so drift of the machine hits all alike."""
    samples = {label: [] for label, _, _ in commands}
    for i in range(warmup + runs):
        for label, argv, prepare in commands:
            wall, rss, cpu = run_once(argv, prepare=prepare)
            if i >= warmup:
                samples[label].append((wall, rss, cpu))
    print(f"\n== {title} ({runs} runs, medians)")
    ours = samples[commands[0][0]]
    base = statistics.median(s[0] for s in ours)
    base_cpu = statistics.median(s[2] for s in ours)
    print(f"{'command':<28}{'wall s':>10}{'vs ours':>10}{'cpu s':>10}{'vs ours':>10}"
          f"{'peak MiB':>10}")
    for label, _, _ in commands:
        wall = statistics.median(s[0] for s in samples[label])
        rss = statistics.median(s[1] for s in samples[label]) / 1024
        cpu = statistics.median(s[2] for s in samples[label])
        print(f"{label:<28}{wall:>10.3f}{wall / base:>9.2f}x{cpu:>10.3f}"
              f"{cpu / max(base_cpu, 1e-3):>9.2f}x{rss:>10.1f}")
    return samples


def arguments(name):
    """The quarnel binary and a work directory (made if missing), from the
    command line of bench/<name>.py [quarnel binary] [work directory]."""
    root = Path(__file__).resolve().parents[1]
    quarnel = sys.argv[1] if len(sys.argv) > 1 else str(root / "build" / "quarnel")
    work = Path(sys.argv[2] if len(sys.argv) > 2 else f"/tmp/quarnel-bench-{name}")
    work.mkdir(parents=True, exist_ok=True)
    return quarnel, work
