"""-l: the listing of an archive, and every way opening one can fail."""

import struct
import subprocess

import pytest

from conftest import COMMAND, WINDOWS, entry, expect_os_error, header, pak_bytes, run

RULER = b"---------  ---------\n"


def write(path, data):
    path.write_bytes(data)
    return str(path)


def test_empty_archive(tmp):
    r = run("-l", write(tmp / "e.pak", header(12, 0)))
    assert (r.status, r.stdout, r.stderr) == (0, RULER + b"        0  0 files\n", b"")


def test_one_member(tmp):
    r = run("-l", write(tmp / "a.pak", pak_bytes([(b"readme.txt", b"x" * 42)])))
    assert r.status == 0
    assert r.stdout == b"       42  readme.txt\n" + RULER + b"       42  1 files\n"
    assert r.stderr == b""


def test_names_and_lengths_as_stored(tmp):
    long_name = b"n" * 56
    members = [
        (b"Maps\\E1M1.bsp", b"abc"),
        (b"", b""),
        (b"../x", b"y" * 1000),
        (b"dup", b"1"),
        (b"dup", b"22"),
        (long_name, b""),
        (b"\xc9\x01raw", b"z"),
    ]
    r = run("-l", write(tmp / "a.pak", pak_bytes(members)))
    assert r.status == 0
    assert r.stdout == (
        b"        3  Maps\\E1M1.bsp\n"
        b"        0  \n"
        b"     1000  ../x\n"
        b"        1  dup\n"
        b"        2  dup\n"
        b"        0  " + long_name + b"\n"
        b"        1  \xc9\x01raw\n"
        + RULER + b"     1007  7 files\n")


def test_total_does_not_wrap(tmp):
    # Three overlapping members of 2147483647 bytes each; their data lies
    # beyond the file, which listing never reads.
    big = 2147483647
    d = entry("a", 0, big) + entry("b", 0, big) + entry("c", 0, big)
    r = run("-l", write(tmp / "big.pak", header(12, len(d)) + d))
    assert r.status == 0
    assert r.stdout == (
        b"2147483647  a\n2147483647  b\n2147483647  c\n" + RULER +
        b"6442450941  3 files\n")


def test_listing_is_repeatable(tmp):
    p = write(tmp / "a.pak", pak_bytes([(f"f{i}".encode(), b"x" * i) for i in range(300)]))
    assert run("-l", p).stdout == run("-l", p).stdout


@pytest.mark.parametrize("data,message", [
    (b"", b"EOF\n"),
    (b"PACK", b"unexpected EOF\n"),
    (b"PACK\x0c\x00\x00\x00\x00\x00\x00", b"unexpected EOF\n"),
    (b"ZIPS" + bytes(8), b"pak: bad ident\n"),
    (header(12, 100), b"pak: bad directory length\n"),
    (header(12, 64 * 1000000), b"pak: too many files\n"),
    (header(2147483647 - 63, 64), b"pak: bad directory offset\n"),
    (header(12, 64), b"EOF\n"),
    (header(12, 128) + entry("a", 0, 0) + b"x" * 10, b"unexpected EOF\n"),
    (header(12, 64) + entry("a", 0, 0x80000000), b"pak: bad file length\n"),
    (header(12, 64) + entry("a", 1, 2147483647), b"pak: bad file position\n"),
])
def test_invalid_archives(tmp, data, message):
    r = run("-l", write(tmp / "bad.pak", data))
    assert (r.status, r.stdout, r.stderr) == (1, b"", message)


def test_missing_archive(tmp):
    r = run("-l", "nope.pak", cwd=tmp)
    expect_os_error(r, "open", "nope.pak", "no such file or directory")


def test_directory_as_archive(tmp):
    r = run("-l", str(tmp))
    # POSIX opens a directory and refuses to read it; Windows refuses the
    # open.
    if WINDOWS:
        expect_os_error(r, "open", tmp, "")
    else:
        expect_os_error(r, "read", tmp, "is a directory")


def test_broken_pipe_is_ignored(tmp):
    p = write(tmp / "a.pak", pak_bytes([(f"member{i}".encode(), b"") for i in range(200000)]))
    proc = subprocess.run(f"{COMMAND} -l '{p}' | head -1; exit ${{PIPESTATUS[0]}}",
                          shell=True, executable="/bin/bash", capture_output=True)
    assert proc.returncode == 0
    assert proc.stdout == b"        0  member0\n"
    assert proc.stderr == b""


@pytest.mark.parametrize("stdout", ["closed", "full"])
def test_unwritable_stdout_is_ignored(tmp, stdout):
    p = write(tmp / "a.pak", pak_bytes([(b"a", b"1"), (b"b", b"22")]))
    redirect = ">&-" if stdout == "closed" else ">/dev/full"
    proc = subprocess.run(f"{COMMAND} -l '{p}' {redirect}", shell=True,
                          capture_output=False, stderr=subprocess.PIPE)
    assert (proc.returncode, proc.stderr) == (0, b"")
