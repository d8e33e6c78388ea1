"""The command line: usage text, switch matching, word counts."""

import pytest

from conftest import PROGRAM, WINDOWS, run

USAGE_TAIL = (
    b"  -l <pak>        | list pak contents\n"
    b"  -c <pak> <dir>  | create pak from dir\n"
    b"  -x <pak> <dir>  | extract pak into dir\n"
    b"  -z <pak> <pkz>  | convert pak to pkz\n"
    b"  -u <pkz> <pak>  | convert pkz to pak\n"
)


def usage_text(argv0):
    return b"Usage: " + argv0 + b" <cmd> [args] (MAX FILES: 999999)\n" + USAGE_TAIL


@pytest.mark.parametrize("words", [
    [],
    ["-l"],
    ["-l", "a.pak", "b"],
    ["-x", "a.pak"],
    ["-x", "a.pak", "out", "extra"],
    ["-c", "a.pak"],
    ["-z"],
    ["-z", "a.pak"],
    ["-z", "a.pak", "b.pkz", "c"],
    ["-u"],
    ["-u", "a.zip"],
    ["-u", "a", "b", "c"],
    ["-L", "a.pak"],
    ["--l", "a.pak"],
    ["-lx", "a.pak"],
    ["l", "a.pak"],
    ["-l=a.pak"],
    ["a.pak"],
    [""],
])
def test_usage(words, tmp):
    r = run(*words, cwd=tmp)
    assert r.status == 1
    assert r.stdout == b""
    assert r.stderr == usage_text(PROGRAM.encode())
    assert list(tmp.iterdir()) == [], "nothing is created on a usage error"


@pytest.mark.skipif(WINDOWS, reason="wine hands over the exe's full path, not the name typed")
def test_usage_shows_program_path_as_typed(tmp):
    r = run(argv0=b"./some/dir/../quarnel")
    assert r.stderr == usage_text(b"./some/dir/../quarnel")
