#!/usr/bin/python3
"""Extracts archives with quarnel -x, side by side with tar -xf of a tar of
the same tree and cp -r of the tree itself, from a warm page cache, on three
trees: a mixed one (a few thousand files of mixed sizes in nested
directories), a few hundred big files, and 100000 tiny files.

usage: bench/extract.py [quarnel binary] [work directory] [mixed|big|tiny ...]"""

import os
import random
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import arguments, compare  # noqa: E402

MIXED_FILES = 3000
BIG_FILES = 200
BIG_SIZE = 2 << 20
TINY_DIRS = 100
TINY_PER_DIR = 1000


def make_mixed(root):
    """Sizes spread evenly on a log scale from 64 bytes to 1 MiB (about
    300 MiB in all), three levels of directories."""
    rng = random.Random(3)
    block = os.urandom(1 << 20)
    for i in range(MIXED_FILES):
        d = root / f"Pak{i % 4}" / f"Maps{i % 7}" / f"Ep{i % 5}"
        d.mkdir(parents=True, exist_ok=True)
        size = int(64 * 2 ** rng.uniform(0, 14))
        start = rng.randrange(len(block) - size + 1)
        (d / f"File{i:04d}.dat").write_bytes(block[start:start + size])


def make_big(root):
    block = os.urandom(1 << 20)
    for i in range(BIG_FILES):
        d = root / f"maps{i % 10}"
        d.mkdir(parents=True, exist_ok=True)
        with open(d / f"level{i:03d}.bsp", "wb") as f:
            for k in range(BIG_SIZE >> 20):
                f.write(block[k:] + block[:k])


def make_tiny(root):
    for i in range(TINY_DIRS):
        d = root / f"sound{i:02d}"
        d.mkdir(parents=True)
        for j in range(TINY_PER_DIR):
            (d / f"fx{j:04d}.wav").write_bytes(b"RIFF" + bytes([j % 251]) * (16 + j % 200))


def recache(path):
    """Drops path (a file or every file under a directory) from the page
    cache and reads it back, so every input sits in the cache as a first
    read leaves it, however it was written."""
    files = [path] if path.is_file() else [p for p in path.rglob("*") if p.is_file()]
    for f in files:
        fd = os.open(f, os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            while os.read(fd, 1 << 20):
                pass
        finally:
            os.close(fd)


def fresh(path, make_dir=False):
    # rm -rf clears 100000 files many times faster than shutil.rmtree.
    def prepare():
        subprocess.run(["rm", "-rf", path], check=True)
        if make_dir:
            path.mkdir()
    return prepare


def bench(title, quarnel, tree, work, runs):
    pak, tar = work / (tree.name + ".pak"), work / (tree.name + ".tar")
    if not pak.exists():
        subprocess.run([quarnel, "-c", pak, tree], check=True)
    if not tar.exists():
        subprocess.run(["tar", "-cf", tar, "-C", tree, "."], check=True)
    for p in (pak, tar, tree):
        recache(p)
    out_x, out_tar, out_cp = work / "out.x", work / "out.tar", work / "out.copy"
    compare(title, [
        ("quarnel -x", [quarnel, "-x", pak, out_x], fresh(out_x)),
        ("tar -xf", ["tar", "-xf", tar, "-C", out_tar], fresh(out_tar, True)),
        ("cp -r", ["cp", "-r", tree, out_cp], fresh(out_cp)),
    ], runs=runs)
    for p in (out_x, out_tar, out_cp):
        fresh(p)()


def main():
    quarnel, work = arguments("extract")
    trees = [
        ("mixed", make_mixed, f"extract {MIXED_FILES} files of mixed sizes"),
        ("big", make_big, f"extract {BIG_FILES} files of {BIG_SIZE >> 20} MiB"),
        ("tiny", make_tiny, f"extract {TINY_DIRS * TINY_PER_DIR} tiny files"),
    ]
    only = sys.argv[3:]
    for name, make, title in trees:
        if only and name not in only:
            continue
        tree = work / name
        if not tree.exists():
            make(tree)
        bench(title, quarnel, tree, work, 5)


if __name__ == "__main__":
    main()
