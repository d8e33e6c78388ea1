"""The Linux and the Windows build make the same bytes: the same tree packs
to the same PAK, the same PAK converts to the same PKZ, the same ZIP to the
same PAK, and the same PAK extracts to the same tree.

The programs come from $QUARNEL_LINUX and $QUARNEL_WINDOWS (the latter run
through tools/wine-run), which the Windows build's ctest sets, the Linux
program being built from the same sources for the purpose; the test is
skipped when either is missing."""

import os
import random
import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
LINUX = os.environ.get("QUARNEL_LINUX", "")
WINDOWS = os.environ.get("QUARNEL_WINDOWS", "")
HOSTS = {"linux": [LINUX], "windows": [str(ROOT / "tools" / "wine-run"), WINDOWS]}


@pytest.fixture(scope="module", autouse=True)
def both_programs():
    for name, p in (("QUARNEL_LINUX", LINUX), ("QUARNEL_WINDOWS", WINDOWS)):
        if not p or not Path(p).is_file():
            pytest.skip(f"{name} names no program: {p!r}")


def run(host, *words, cwd):
    proc = subprocess.run([*HOSTS[host], *map(str, words)], cwd=cwd, capture_output=True,
                          timeout=600)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, b"", b""), (host, words, proc)


def generated(root):
    """Nested folders, names beyond ASCII, and files from empty to several
    Deflate pieces, compressible and not."""
    rnd = random.Random(7)
    files = {
        "Readme.TXT": b"top level\n" * 3,
        "empty": b"",
        "Maps/Episode1/E1M1.bsp": bytes(rnd.randrange(256) for _ in range(70000)),
        "Maps/Episode1/E1M2.bsp": b"".join(b"line %d of a map\n" % i for i in range(20000)),
        "Maps/\u00c9t\u00e9/Caf\u00e9.txt": "na\u00efve \u00fcber\n".encode(),
        "Sound/\u65e5\u672c/\u97f3.wav": rnd.randbytes(5000),
        "Sound/\u212aelvin/\U0001F600.bin": b"\x00\xff" * 100,
        "Deep/a/b/c/d/e/Leaf": b"leaf",
        "Big/Data.bin": b"".join(rnd.randbytes(64) * 100 for _ in range(600)),
    }
    for rel, data in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
    (root / "Empty Folder").mkdir()
    return root


@pytest.fixture(params=["sample", "generated"])
def tree(request, tmp_path):
    src = tmp_path / "src"
    if request.param == "sample":
        shutil.copytree(ROOT / "examples" / "sample", src)
    else:
        generated(src)
    return src


def test_same_archives_on_both_hosts(tree, tmp_path):
    outputs = {}
    for host in HOSTS:
        # Words beyond ASCII on the command line, which Windows hands over
        # in UTF-16.
        d = tmp_path / f"{host}-\u00e4\u65e5"
        d.mkdir()
        run(host, "-c", d / "a.pak", tree, cwd=tmp_path)
        run(host, "-z", d / "a.pak", d / "a.pkz", cwd=tmp_path)
        run(host, "-u", d / "a.pkz", d / "again.pak", cwd=tmp_path)
        run(host, "-x", d / "a.pak", d / "out", cwd=tmp_path)
        outputs[host] = d
    linux, windows = outputs["linux"], outputs["windows"]
    for name in ("a.pak", "a.pkz", "again.pak"):
        assert (linux / name).read_bytes() == (windows / name).read_bytes(), name
    assert (linux / "a.pak").read_bytes() == (linux / "again.pak").read_bytes()

    def files(d):
        return {p.relative_to(d).as_posix(): p.read_bytes()
                for p in sorted(d.rglob("*")) if p.is_file()}
    assert files(linux / "out") == files(windows / "out")
    assert len(files(linux / "out")) > 3


def test_same_pak_from_a_foreign_zip(tmp_path):
    """-u of a ZIP neither host wrote: stored and deflated entries, a
    folder entry, names beyond ASCII."""
    z = tmp_path / "in.zip"
    with zipfile.ZipFile(z, "w") as w:
        w.writestr("Stored.TXT", b"stored " * 50, compress_type=zipfile.ZIP_STORED)
        w.writestr("dir/", b"")
        w.writestr("dir/Deflated.bin", bytes(range(256)) * 300,
                   compress_type=zipfile.ZIP_DEFLATED)
        w.writestr("\u00c4rger/\u00fc.txt", "\u00fc".encode() * 10,
                   compress_type=zipfile.ZIP_DEFLATED)
    for host in HOSTS:
        run(host, "-u", z, tmp_path / f"{host}.pak", cwd=tmp_path)
    assert (tmp_path / "linux.pak").read_bytes() == (tmp_path / "windows.pak").read_bytes()
