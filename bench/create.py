#!/usr/bin/python3
"""Packs a directory tree with quarnel -c, side by side with tar -cf and
cp -r of the same tree, on two trees: a few hundred big files and 100000
tiny ones.

usage: bench/create.py [quarnel binary] [work directory]"""

import os
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import arguments, compare  # noqa: E402

BIG_FILES = 300
BIG_SIZE = 4 << 20
TINY_DIRS = 100
TINY_PER_DIR = 1000


def make_big(root):
    root.mkdir(parents=True)
    block = os.urandom(1 << 20)
    for i in range(BIG_FILES):
        d = root / f"maps{i % 10}"
        d.mkdir(exist_ok=True)
        with open(d / f"Level{i:03d}.bsp", "wb") as f:
            for k in range(BIG_SIZE >> 20):
                f.write(block[k:] + block[:k])


def make_tiny(root):
    root.mkdir(parents=True)
    for i in range(TINY_DIRS):
        d = root / f"sound{i:02d}"
        d.mkdir()
        for j in range(TINY_PER_DIR):
            (d / f"Fx{j:04d}.wav").write_bytes(b"RIFF" + bytes([j % 251]) * (16 + j % 200))


def remover(path):
    def prepare():
        if path.is_dir():
            shutil.rmtree(path)
        elif path.exists():
            path.unlink()
    return prepare


def bench(title, quarnel, tree, work, runs):
    out_pak, out_tar, out_cp = work / "out.pak", work / "out.tar", work / "out.copy"
    compare(title, [
        ("quarnel -c", [quarnel, "-c", out_pak, tree], remover(out_pak)),
        ("tar -cf", ["tar", "-cf", out_tar, "-C", tree, "."], remover(out_tar)),
        ("cp -r", ["cp", "-r", tree, out_cp], remover(out_cp)),
    ], runs=runs)
    for p in (out_pak, out_tar, out_cp):
        remover(p)()


def main():
    quarnel, work = arguments("create")
    big, tiny = work / "big", work / "tiny"
    if not big.exists():
        make_big(big)
    if not tiny.exists():
        make_tiny(tiny)
    bench(f"create from {BIG_FILES} files of {BIG_SIZE >> 20} MiB", quarnel, big, work, 5)
    bench(f"create from {TINY_DIRS * TINY_PER_DIR} tiny files", quarnel, tiny, work, 5)


if __name__ == "__main__":
    main()
