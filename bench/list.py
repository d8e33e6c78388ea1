#!/usr/bin/python3
"""Lists a 999999-member archive with quarnel -l, side by side with listing a
ZIP file of as many entries with unzip -l, 7z l and bsdtar -tvf.

usage: bench/list.py [quarnel binary] [work directory]"""

import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from harness import arguments, compare  # noqa: E402
from paklayout import ENTRY_SIZE, HEADER_SIZE, entry, header  # noqa: E402

COUNT = 999999


def member_name(i):
    return f"data/maps/level{i // 1000:03d}/part{i % 1000:03d}.bin"


def make_pak(path):
    # Every member empty, so the directory follows the header at once.
    entries = [entry(member_name(i), HEADER_SIZE, 0) for i in range(COUNT)]
    with open(path, "wb") as f:
        f.write(header(HEADER_SIZE, ENTRY_SIZE * COUNT))
        f.write(b"".join(entries))


def make_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as z:
        for i in range(COUNT):
            z.writestr(member_name(i), b"")


def main():
    quarnel, work = arguments("list")
    pak, zipf = work / "many.pak", work / "many.zip"
    if not pak.exists():
        make_pak(pak)
    if not zipf.exists():
        make_zip(zipf)
    compare(f"list {COUNT} members", [
        ("quarnel -l", [quarnel, "-l", str(pak)], None),
        ("unzip -l", ["unzip", "-l", str(zipf)], None),
        ("7z l", ["7z", "l", str(zipf)], None),
        ("bsdtar -tvf", ["bsdtar", "-tvf", str(zipf)], None),
    ])


if __name__ == "__main__":
    main()
