#!/usr/bin/python3
"""Converts a ZIP file of a generated game-like tree (about 400 MiB in 3000
files, 210 MiB zipped) to a PAK archive with quarnel -u, side by side with
extracting the same ZIP file into a directory with unzip, 7z x and
bsdtar -xf. The ZIP file is made once by Info-ZIP zip at its default level
and kept in the work directory for later runs.

Then converts a ZIP file of 999999 empty entries, written by Python's
zipfile, beside listing it with unzip -l and bsdtar -tf: there the peak
memory is the figure to watch (the peers hold the same directory).

When make dist's statically linked program is built (build-dist/quarnel),
it runs beside the given one in both: the release should be as fast.

usage: bench/uncompress.py [quarnel binary] [work directory]"""

import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import arguments, compare  # noqa: E402
from list import COUNT, make_zip  # noqa: E402


# Noise squeezed into 32 byte values: about 5 bits of entropy a byte.
LOW_ENTROPY = bytes(0x40 + (b & 0x1F) for b in range(256))


def texture(rng, size):
    """Runs of low-entropy noise and repeats of recent runs, half and half:
    compresses about 3:1, with both literals and matches to decode, as image
    and level data do."""
    out = bytearray()
    while len(out) < size:
        n = rng.randrange(16, 200)
        if out and rng.random() < 0.5:
            start = rng.randrange(max(0, len(out) - 30000), len(out))
            out += out[start:start + n]
        else:
            out += rng.randbytes(n).translate(LOW_ENTROPY)
    return bytes(out[:size])


def sound(rng, size):
    """Mostly noise, as compressed audio is: barely compresses."""
    return rng.randbytes(size - size // 8) + bytes(size // 8)


def script(rng, size):
    words = [b"bind", b"set", b"monster", b"spawn", b"origin", b"angle", b"health",
             b"target", b"trigger", b"{", b"}", b"\n", b"0", b"128", b"-64"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def make_tree(root, rng):
    plan = [  # directory, count, (min, max) size, generator
        ("textures/wall", 600, (20_000, 400_000), texture),
        ("textures/sky", 40, (500_000, 2_000_000), texture),
        ("sound/world", 500, (5_000, 300_000), sound),
        ("sound/music", 12, (3_000_000, 8_000_000), sound),
        ("maps", 60, (200_000, 1_500_000), texture),
        ("scripts", 1500, (100, 20_000), script),
        ("models/Monsters", 300, (10_000, 200_000), texture),
    ]
    for sub, count, (lo, hi), make in plan:
        d = root / sub
        d.mkdir(parents=True)
        for i in range(count):
            (d / f"item{i:04d}.dat").write_bytes(make(rng, rng.randrange(lo, hi)))


def released(argv, prepare):
    """The row of the release program argv[0], or none when it is not built."""
    if not Path(argv[0]).exists():
        return []
    return [("quarnel -u (make dist's)", argv, prepare)]


def main():
    quarnel, work = arguments("uncompress")
    zipf = work / "game.zip"
    if not zipf.exists():
        tree = work / "game"
        shutil.rmtree(tree, ignore_errors=True)
        make_tree(tree, random.Random(1))
        subprocess.run(["zip", "-qr", str(zipf), "game"], cwd=work, check=True)
        shutil.rmtree(tree)
    pak, out = work / "out.pak", work / "out"
    release = Path(__file__).resolve().parents[1] / "build-dist" / "quarnel"
    if not release.exists():
        print(f"{release} not built (make dist): the release is left out")

    def clean():
        shutil.rmtree(out, ignore_errors=True)
        if pak.exists():
            pak.unlink()
        out.mkdir()

    size = zipf.stat().st_size / (1 << 20)
    compare(f"ZIP file of {size:.0f} MiB to a PAK archive or a directory", [
        ("quarnel -u", [quarnel, "-u", zipf, pak], clean),
        *released([release, "-u", zipf, pak], clean),
        ("unzip -q -d", ["unzip", "-q", zipf, "-d", out], clean),
        ("7z x", ["7z", "x", "-y", f"-o{out}", zipf], clean),
        ("bsdtar -xf", ["bsdtar", "-xf", zipf, "-C", out], clean),
    ], runs=int(os.environ.get("RUNS", "5")))

    many = work / "many.zip"
    if not many.exists():
        make_zip(many)
    compare(f"ZIP file of {COUNT} empty entries to a PAK archive, or listed", [
        ("quarnel -u", [quarnel, "-u", many, pak], clean),
        *released([release, "-u", many, pak], clean),
        ("unzip -l", ["unzip", "-l", many], None),
        ("bsdtar -tf", ["bsdtar", "-tf", many], None),
    ], runs=int(os.environ.get("RUNS", "5")))


if __name__ == "__main__":
    main()
