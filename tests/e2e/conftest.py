"""Shared helpers for the end-to-end tests: they run the real quarnel binary
(path in $QUARNEL, default build/quarnel) and look at status, stdout, stderr
and what is left on disk.

$QUARNEL may name the Windows build (quarnel.exe); it then runs through the
command in $QUARNEL_RUNNER (tools/wine-run by default), and WINDOWS is true
for the few expectations where that host differs: the separator in the paths
it writes, the system's reason texts, names it cannot hold."""

import os
import shlex
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
# The test files take the layout's helpers from here, with the rest.
from paklayout import entry, header, pak_bytes  # noqa: E402,F401
QUARNEL = os.environ.get("QUARNEL", str(ROOT / "build" / "quarnel"))
WINDOWS = QUARNEL.endswith(".exe")
RUNNER = (os.environ.get("QUARNEL_RUNNER", str(ROOT / "tools" / "wine-run")).split()
          if WINDOWS else [])
# The program's name as it sees it: wine hands over the DOS path of the exe.
PROGRAM = ("Z:" + os.path.abspath(QUARNEL).replace("/", "\\")) if WINDOWS else QUARNEL
# The program's command line for a shell.
COMMAND = " ".join(shlex.quote(w) for w in [*RUNNER, QUARNEL])


def host(path):
    """A path as the program shows one it has joined or cleaned: with the
    host's separator. str or bytes, as given."""
    if not WINDOWS:
        return path
    return path.replace(b"/", b"\\") if isinstance(path, bytes) else str(path).replace("/", "\\")


def expect_os_error(result, op, path, reason):
    """result is the fatal-error report of an OS failure, "op path: reason"
    on one line and status 1. On Windows the reason is the system's own
    words, so only its form is checked: one line, no final period."""
    prefix = os.fsencode(f"{op} ") + os.fsencode(path) + b": "
    if not WINDOWS:
        assert (result.status, result.stdout, result.stderr) == (
            1, b"", prefix + os.fsencode(reason) + b"\n")
        return
    err = result.stderr
    assert (result.status, result.stdout) == (1, b""), result
    assert err.startswith(prefix) and len(err) > len(prefix) + 1, result
    assert err.endswith(b"\n") and b"\n" not in err[:-1] and b"\r" not in err, result
    assert not err.endswith(b".\n"), result


class Result:
    def __init__(self, proc):
        self.status = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    def __repr__(self):
        return f"Result(status={self.status}, stdout={self.stdout[:200]!r}, stderr={self.stderr[:500]!r})"


def run(*args, cwd=None, argv0=None, timeout=600, **kw):
    """Runs quarnel with the given words; returns a Result with bytes. A run
    that outlasts timeout seconds fails the test."""
    argv = [*RUNNER, argv0 or QUARNEL,
            *[os.fsencode(a) if isinstance(a, str) else a for a in args]]
    proc = subprocess.run(argv, executable=RUNNER[0] if RUNNER else QUARNEL, cwd=cwd,
                          capture_output=True, timeout=timeout, **kw)
    return Result(proc)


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


@pytest.fixture
def tmp(tmp_path):
    """A scratch directory as a Path."""
    return tmp_path
