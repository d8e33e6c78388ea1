#!/usr/bin/python3
"""Adds a 1 MiB file to a 1 GiB archive through the library's edit (the
pakedit example, built against the library installed from a build tree),
saved to a new file and over the archive itself, side by side with cp of
the same archive to a new file and cp to a new file renamed over the
archive, from a warm page cache. The goal: the edit within 1.2 times the
copy.

usage: bench/edit.py [build directory] [work directory]"""

import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import compare  # noqa: E402

MEMBERS = 1024
MEMBER_SIZE = 1 << 20


def write_archive(path):
    """1024 members of 1 MiB each, every one different, written in the
    format's own layout: header, data, directory."""
    block = os.urandom(MEMBER_SIZE + MEMBERS)
    with open(path, "wb") as f:
        f.write(b"\0" * 12)
        directory = b""
        for i in range(MEMBERS):
            directory += f"maps/map{i:04d}.bsp".encode().ljust(56, b"\0")
            directory += struct.pack("<II", f.tell(), MEMBER_SIZE)
            f.write(block[i:i + MEMBER_SIZE])
        dirofs = f.tell()
        f.write(directory)
        f.seek(0)
        f.write(struct.pack("<4sII", b"PACK", dirofs, len(directory)))


def build_pakedit(build, work):
    """Installs the library from build into work/prefix and builds the
    example programs against it, as a user of the library would."""
    root = Path(__file__).resolve().parents[1]
    prefix, demo = work / "prefix", work / "demo"
    subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component", "dev"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "-S", root / "examples" / "pakdemo", "-B", demo, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_PREFIX_PATH={prefix}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", demo, "--target", "pakedit"],
                   check=True, stdout=subprocess.DEVNULL)
    return demo / "pakedit"


def main():
    root = Path(__file__).resolve().parents[1]
    build = Path(sys.argv[1] if len(sys.argv) > 1 else root / "build")
    work = Path(sys.argv[2] if len(sys.argv) > 2 else "/tmp/quarnel-bench-edit")
    work.mkdir(parents=True, exist_ok=True)
    pakedit = build_pakedit(build, work)
    original = work / "pak0.pak"
    if not original.exists():
        write_archive(original)
    added = work / "added.bin"
    added.write_bytes(os.urandom(1 << 20))
    edited, copy, other = work / "edited.pak", work / "copy.pak", work / "other.pak"

    # Every run starts with nothing waiting to be written: otherwise one
    # command pays for writing out what the one before left in the cache.
    def no_copy():
        for p in (copy, other):
            p.unlink(missing_ok=True)
        os.sync()

    def fresh_archive():
        shutil.copyfile(original, edited)
        no_copy()

    # Warm the page cache with the archive before anything is timed.
    subprocess.run(["cat", original], check=True, stdout=subprocess.DEVNULL)
    compare("add a 1 MiB file to a 1 GiB archive", [
        ("pakedit -o new file", [pakedit, original, "-a", f"new/added.bin={added}",
                                 "-o", other], no_copy),
        ("cp", ["cp", original, copy], no_copy),
        ("pakedit, over itself", [pakedit, edited, "-a", f"new/added.bin={added}"],
         fresh_archive),
        # What saving over the archive costs any tool that keeps the old
        # file whole until the new one is: a copy, then a rename over it.
        ("cp, then mv over the archive",
         ["sh", "-c", f'cp "{original}" "{copy}" && mv "{copy}" "{edited}"'], fresh_archive),
    ])
    subprocess.run([pakedit, original, "-a", f"new/added.bin={added}", "-o", other], check=True)
    listing = subprocess.run([build / "quarnel", "-l", other], check=True,
                             capture_output=True, text=True).stdout.splitlines()
    assert listing[-1].split()[-2:] == [str(MEMBERS + 1), "files"], listing[-1]
    for p in (edited, copy, other):
        p.unlink(missing_ok=True)


if __name__ == "__main__":
    main()
