"""-x: member names mapped to safe lower-case paths, the tree left on disk,
and what is left behind when extraction stops part way."""

import os
import stat

import pytest

from conftest import entry, header, pak_bytes, run

WARNING = b"WARNING: skipping empty filename\n"


def write(path, data):
    path.write_bytes(data)
    return str(path)


def tree(root):
    """Everything under root: {relative path bytes: file bytes, or None for
    a directory}. Links are reported as ('link', target)."""
    root = os.fsencode(root)
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                out[rel] = ("link", os.readlink(full))
            elif os.path.isdir(full):
                out[rel] = None
            else:
                with open(full, "rb") as f:
                    out[rel] = f.read()
    return out


def expected(files):
    """The tree that holds files {relative path: bytes} and the directories
    above them; a later entry for a path replaces an earlier one."""
    out = {}
    for rel, data in files:
        parts = rel.split(b"/")
        for i in range(1, len(parts)):
            out[b"/".join(parts[:i])] = None
        out[rel] = data
    return out


WORKED = [
    (b"Maps\\E1M1.bsp", b"maps/e1m1.bsp"),
    (b"/Sound/Hit.WAV", b"sound/hit.wav"),
    (b"../x", b"x"),
    (b"a/../../b", b"b"),
    (b"a//b/./c", b"a/b/c"),
    (b"x/", b"x"),
    (b"C:/x", b"c:/x"),
    (b"...", b"..."),
    (b"..a/b..", b"..a/b.."),
    (b"\\\\server\\share\\X", b"server/share/x"),
    ("É.TXT".encode(), "é.txt".encode()),
    (b"\xc9X", b"\xef\xbf\xbdx"),
    (b"", None),
    (b"/", None),
    (b".", None),
    (b"./", None),
    (b"..", None),
    (b"a/..", None),
    (b"a/b/../../..", None),
]


def test_worked_examples(tmp):
    members = [(name, b"member %d\n" % i) for i, (name, _) in enumerate(WORKED)]
    pak = write(tmp / "a.pak", pak_bytes(members))
    r = run("-x", pak, str(tmp / "out"))
    skipped = sum(1 for _, mapped in WORKED if mapped is None)
    assert (r.status, r.stdout, r.stderr) == (0, b"", WARNING * skipped)
    want = expected((mapped, data) for (_, mapped), (_, data)
                    in zip(WORKED, members) if mapped is not None)
    assert tree(tmp / "out") == want


@pytest.mark.parametrize("members,warnings", [
    ([], 0),
    ([(b"", b"x"), (b"/", b""), (b"..\\.", b"y")], 3),
])
def test_nothing_to_write_creates_nothing(tmp, members, warnings):
    pak = write(tmp / "a.pak", pak_bytes(members))
    r = run("-x", pak, str(tmp / "out" / "deeper"))
    assert (r.status, r.stdout, r.stderr) == (0, b"", WARNING * warnings)
    assert not (tmp / "out").exists()


def test_directory_argument_forms(tmp):
    pak = write(tmp / "a.pak", pak_bytes([(b"Dir/F", b"1")]))
    cases = [
        ("New/Deeper/Out", b"New/Deeper/Out/dir/f"),
        ("./Dot/./", b"Dot/dir/f"),
        ("", b"dir/f"),
    ]
    for i, (arg, path) in enumerate(cases):
        cwd = tmp / str(i)
        cwd.mkdir()
        r = run("-x", pak, arg, cwd=cwd)
        assert (r.status, r.stderr) == (0, b"")
        assert tree(cwd) == expected([(path, b"1")]), arg


def test_modes_before_the_umask(tmp):
    pak = write(tmp / "a.pak", pak_bytes([(b"d/e/f", b"x")]))
    r = run("-x", pak, str(tmp / "out"), preexec_fn=lambda: os.umask(0))
    assert r.status == 0
    for rel, mode in [("", 0o755), ("d", 0o755), ("d/e", 0o755), ("d/e/f", 0o666)]:
        assert stat.S_IMODE(os.stat(tmp / "out" / rel).st_mode) == mode, rel


def test_overwrites_named_files_and_leaves_others(tmp):
    out = tmp / "out"
    out.mkdir()
    (out / "a").write_bytes(b"old and longer contents")
    (out / "keep").write_bytes(b"untouched")
    members = [(b"A", b"new"), (b"README.TXT", b"first"), (b"readme.txt", b"second"),
               (b"big", bytes(range(256)) * 4096 + b"tail"), (b"empty", b"")]
    r = run("-x", write(tmp / "a.pak", pak_bytes(members)), str(out))
    assert (r.status, r.stderr) == (0, b"")
    assert tree(out) == {b"a": b"new", b"keep": b"untouched", b"readme.txt": b"second",
                         b"big": members[3][1], b"empty": b""}


def test_members_reaching_past_the_end(tmp):
    # The directory comes first, so the member bytes end the file.
    big = bytes(range(256)) * 1000
    base = 12 + 3 * 64
    data = b"abc" + big
    size = base + len(data)
    cases = [
        # name, filepos, filelen, left on disk, stderr, status
        ("cut", base + 3, len(big) + 50, big, b"EOF\n", 1),
        ("at end", size, 10, b"", b"EOF\n", 1),
        ("empty past end", size + 1000, 0, b"", b"", 0),
        ("empty at limit", 2147483647, 0, b"", b"", 0),
    ]
    for name, pos, length, left, err, status in cases:
        d = entry("ok", base, 3) + entry(name, pos, length) + entry("after", base, 3)
        pak = write(tmp / "a.pak", header(12, len(d)) + d + data)
        out = tmp / name
        r = run("-x", pak, str(out))
        assert (r.status, r.stderr) == (status, err), name
        want = {b"ok": b"abc", os.fsencode(name): left}
        if status == 0:
            want[b"after"] = b"abc"
        assert tree(out) == want, name


def test_file_and_directory_in_each_others_way(tmp):
    out = str(tmp / "out")
    cases = [
        ("file then dir", [(b"a", b"1"), (b"A/b", b"2"), (b"c", b"3")],
         b"mkdir " + os.fsencode(out) + b"/a: not a directory\n", {b"a": b"1"}),
        ("dir then file", [(b"a/b", b"1"), (b"a", b"2"), (b"c", b"3")],
         b"open " + os.fsencode(out) + b"/a: is a directory\n", {b"a": None, b"a/b": b"1"}),
        ("deeper under a file", [(b"a", b"1"), (b"a/b/c", b"2")],
         b"mkdir " + os.fsencode(out) + b"/a: not a directory\n", {b"a": b"1"}),
    ]
    for what, members, err, left in cases:
        pak = write(tmp / "a.pak", pak_bytes(members))
        r = run("-x", pak, out)
        assert (r.status, r.stdout, r.stderr) == (1, b"", err), what
        assert tree(out) == left, what
        for p in sorted(tree(out), reverse=True):
            full = os.path.join(os.fsencode(out), p)
            (os.rmdir if os.path.isdir(full) else os.remove)(full)


def test_directory_argument_is_a_file(tmp):
    f = write(tmp / "f", b"keep")
    pak = write(tmp / "a.pak", pak_bytes([(b"x", b"1")]))
    r = run("-x", pak, f)
    assert (r.status, r.stderr) == (1, b"mkdir " + os.fsencode(f) + b": not a directory\n")
    assert (tmp / "f").read_bytes() == b"keep"


def test_archive_that_cannot_be_opened_creates_nothing(tmp):
    cases = [
        ("missing.pak", None, b"open missing.pak: no such file or directory\n"),
        ("bad.pak", b"PACX" + bytes(8), b"pak: bad ident\n"),
    ]
    for name, data, err in cases:
        if data is not None:
            (tmp / name).write_bytes(data)
        r = run("-x", name, "out", cwd=tmp)
        assert (r.status, r.stdout, r.stderr) == (1, b"", err)
        assert not (tmp / "out").exists()


@pytest.mark.parametrize("how", ["same name", "other case", "hard link", "symbolic link"])
def test_never_writes_over_its_own_archive(tmp, how):
    # The archive lies inside the directory being extracted into, and a
    # member maps onto it, directly or through another name.
    out = tmp / "out"
    out.mkdir()
    member = {"same name": b"game.pak", "other case": b"GAME.PAK",
              "hard link": b"link.pak", "symbolic link": b"link.pak"}[how]
    data = pak_bytes([(b"first", b"1"), (member, b"overwritten"), (b"last", b"3")])
    pak = out / "game.pak"
    pak.write_bytes(data)
    if how == "hard link":
        os.link(pak, out / "link.pak")
    elif how == "symbolic link":
        os.symlink("game.pak", out / "link.pak")
    r = run("-x", str(pak), str(out))
    target = os.fsencode(str(out)) + b"/" + member.lower()
    assert (r.status, r.stdout, r.stderr) == (
        1, b"", b"open " + target + b": refusing to overwrite the archive being read\n")
    assert pak.read_bytes() == data
    assert (out / "first").read_bytes() == b"1"
    assert not (out / "last").exists()
