"""Shared helpers for the end-to-end tests: they run the real quarnel binary
(path in $QUARNEL, default build/quarnel) and look at status, stdout, stderr
and what is left on disk."""

import os
import struct
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
QUARNEL = os.environ.get("QUARNEL", str(ROOT / "build" / "quarnel"))


class Result:
    def __init__(self, proc):
        self.status = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    def __repr__(self):
        return f"Result(status={self.status}, stdout={self.stdout[:200]!r}, stderr={self.stderr[:500]!r})"


def run(*args, cwd=None, argv0=None, **kw):
    """Runs quarnel with the given words; returns a Result with bytes."""
    argv = [argv0 or QUARNEL, *[os.fsencode(a) if isinstance(a, str) else a for a in args]]
    proc = subprocess.run(argv, executable=QUARNEL, cwd=cwd, capture_output=True,
                          timeout=600, **kw)
    return Result(proc)


def pak_bytes(members, data_first=True):
    """A PAK archive laid out as the writer lays it out: header, data back to
    back, directory. members: list of (name bytes, data bytes)."""
    data = []
    entries = []
    size = 0
    for name, blob in members:
        entries.append(entry(name, 12 + size, len(blob)))
        data.append(blob)
        size += len(blob)
    return header(12 + size, 64 * len(entries)) + b"".join(data) + b"".join(entries)


def header(dirofs, dirlen, ident=b"PACK"):
    return ident + struct.pack("<II", dirofs, dirlen)


def entry(name, filepos, filelen):
    if isinstance(name, str):
        name = name.encode()
    return name.ljust(56, b"\0")[:56] + struct.pack("<II", filepos, filelen)


@pytest.fixture
def tmp(tmp_path):
    """A scratch directory as a Path."""
    return tmp_path
