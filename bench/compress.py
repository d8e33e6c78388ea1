#!/usr/bin/python3
"""Converts PAK archives to PKZ with quarnel -z, side by side with zipping the
same files at level 5 with zip -r -5, 7z (one thread), bsdtar and Python's
zipfile. Three inputs: a game-like tree (a few thousand files, a few hundred
MiB, compressible and incompressible, some members of several MiB), a tree
of 100000 tiny files, and one archive of a single 1 GiB member, which shows
that memory does not grow with member size. Reports median wall time, peak
memory and output size.

usage: bench/compress.py [quarnel binary] [work directory] [runs, default 3]"""

import os
import random
import shutil
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import arguments, compare, run_once  # noqa: E402

MIB = 1 << 20
WORDS = [w.encode() for w in (
    "classname worldspawn origin angle light monster_army monster_dog item_health "
    "weapon_shotgun trigger_once target targetname func_door wait speed sounds "
    "message spawnflags 0 1 16 32 64 128 256 -128 -64 { } \" \n").split(" ")]

PYTHON_ZIP = """
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=5) as z:
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for f in sorted(files):
            p = os.path.join(root, f)
            z.write(p, os.path.relpath(p, src))
"""


def text(rng, size):
    return b" ".join(rng.choices(WORDS, k=size // 6))[:size]


def small_values(rng, n, limit):
    return rng.randbytes(n).translate(bytes(i % limit for i in range(256)))


def structured(rng, size):
    """16-byte records of a few varying fields and padding: compresses
    about 3:1."""
    n = size // 16 + 1
    out = bytearray(16 * n)
    out[0::16] = small_values(rng, n, 64)
    out[2::16] = small_values(rng, n, 4)
    for field in (4, 5, 6):
        out[field::16] = rng.randbytes(n)
    out[7::16] = small_values(rng, n, 2)
    return bytes(out[:size])


def pcm(rng, size):
    """16-bit samples: a slow wave in the high bytes, noise in the low ones,
    so there is little to gain."""
    wave = bytes((i // 700) % 32 + 112 for i in range(size // 2 + 1))
    out = bytearray(2 * len(wave))
    out[1::2] = wave
    out[0::2] = rng.randbytes(len(wave))
    return bytes(out[:size])


def game_tree(root):
    """About 3000 files and 350 MiB, the mix of a game's data directory."""
    rng = random.Random(2026)
    kinds = [  # directory, count, size range, generator
        ("scripts", 1500, (200, 40000), text),
        ("maps", 60, (100000, 3 * MIB), structured),
        ("sound", 600, (5000, 300000), pcm),
        ("music", 15, (2 * MIB, 6 * MIB), lambda r, n: r.randbytes(n)),
        ("textures", 800, (4000, 100000), lambda r, n: r.randbytes(n // 2) + bytes(n - n // 2)),
        ("models", 10, (3 * MIB, 8 * MIB), structured),
    ]
    for sub, count, (lo, hi), make in kinds:
        for i in range(count):
            p = root / sub / f"group{i % 17:02d}" / f"{sub}{i:05d}.dat"
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(make(rng, rng.randint(lo, hi)))


def tiny_tree(root):
    rng = random.Random(7)
    for i in range(100000):
        p = root / f"d{i // 1000:03d}" / f"f{i:06d}.txt"
        if i % 1000 == 0:
            p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(text(rng, rng.randint(10, 300)))


def big_member_pak(path, size):
    """One member of size bytes, half text and half random, written in MiB
    blocks without building it in memory."""
    rng = random.Random(3)
    blocks = [text(rng, MIB), rng.randbytes(MIB)]
    with open(path, "wb") as f:
        f.write(b"PACK" + struct.pack("<II", 12 + size, 64))
        for i in range(size // MIB):
            f.write(blocks[i % 2])
        f.write(b"big.bin".ljust(56, b"\0") + struct.pack("<II", 12, size))


def peers(quarnel, pak, tree, out):
    """(label, argv, prepare) for ours and every peer, outputs under out."""
    def fresh(path):
        return lambda: path.unlink(missing_ok=True)
    o = {k: out / f"{k}.zip" for k in ("quarnel", "zip", "7z", "bsdtar", "python")}
    return [
        ("quarnel -z", [quarnel, "-z", pak, o["quarnel"]], fresh(o["quarnel"])),
        ("zip -r -5", ["sh", "-c", f"cd '{tree}' && exec zip -q -r -5 '{o['zip']}' ."],
         fresh(o["zip"])),
        ("7z a -tzip -mx=5 -mmt=1",
         ["sh", "-c", f"cd '{tree}' && exec 7z a -bd -tzip -mx=5 -mmt=1 '{o['7z']}' ."],
         fresh(o["7z"])),
        ("bsdtar level 5", ["bsdtar", "-c", "-f", o["bsdtar"], "--format", "zip",
                            "--options", "zip:compression-level=5", "-C", tree, "."],
         fresh(o["bsdtar"])),
        ("python zipfile level 5", ["/usr/bin/python3", "-c", PYTHON_ZIP, tree, o["python"]],
         fresh(o["python"])),
    ], o


def sizes(outputs):
    print(f"{'output':<28}{'bytes':>14}{'vs zip -5':>10}")
    ref = outputs["zip"].stat().st_size
    for k, p in outputs.items():
        print(f"{k:<28}{p.stat().st_size:>14}{p.stat().st_size / ref:>9.4f}x")


def bench_tree(title, quarnel, work, name, build, runs):
    tree = work / name
    pak = work / f"{name}.pak"
    if not tree.exists():
        build_into = work / f"{name}.tmp"
        shutil.rmtree(build_into, ignore_errors=True)
        build(build_into)
        build_into.rename(tree)
    if not pak.exists():
        run_once([quarnel, "-c", pak, tree])
    out = work / f"{name}.out"
    out.mkdir(exist_ok=True)
    commands, outputs = peers(quarnel, pak, tree, out)
    files = [f.stat().st_size for f in tree.rglob("*") if f.is_file()]
    compare(f"{title}: {sum(files) / MIB:.0f} MiB in {len(files)} files", commands, runs=runs)
    sizes(outputs)


def main():
    quarnel, work = arguments("compress")
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    bench_tree("game-like tree", quarnel, work, "game", game_tree, runs)
    bench_tree("tiny files", quarnel, work, "tiny", tiny_tree, runs)

    big = work / "big.pak"
    if not big.exists():
        big_member_pak(big, 1024 * MIB)
    wall, rss, cpu = run_once([quarnel, "-z", big, work / "big.pkz"])
    print(f"\n== one member of 1 GiB: quarnel -z {wall:.3f} s wall, {cpu:.3f} s cpu, "
          f"peak {rss / 1024:.1f} MiB")
    os.unlink(work / "big.pkz")


if __name__ == "__main__":
    main()
