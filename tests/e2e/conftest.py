"""Shared helpers for the end-to-end tests: they run the real quarnel binary
(path in $QUARNEL, default build/quarnel) and look at status, stdout, stderr
and what is left on disk."""

import os
import shutil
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


def pak_bytes(members):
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


def read_pak(path):
    """(name, data) of every member of the archive at path, from its own
    directory, checking that it has the writer's layout: header, data back
    to back in directory order, directory last."""
    blob = Path(path).read_bytes()
    assert blob[:4] == b"PACK", blob[:12]
    dirofs, dirlen = struct.unpack("<II", blob[4:12])
    assert dirofs + dirlen == len(blob), "the directory ends the file"
    out = []
    pos = 12
    for i in range(dirlen // 64):
        e = blob[dirofs + 64 * i:dirofs + 64 * (i + 1)]
        filepos, filelen = struct.unpack("<II", e[56:])
        assert filepos == pos, "members lie back to back"
        pos += filelen
        out.append((e[:56].split(b"\0")[0], blob[filepos:filepos + filelen]))
    assert pos == dirofs
    return out


def require(*tools):
    """Skips the calling test when one of the peer tools is not installed."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        pytest.skip(f"needs {', '.join(missing)}, not installed")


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
