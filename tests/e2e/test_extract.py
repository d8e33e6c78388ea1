"""-x: member names mapped to safe lower-case paths, the tree left on disk,
and what is left behind when extraction stops part way."""

import os
import socket
import stat

import pytest

from conftest import WINDOWS, entry, expect_os_error, header, host, pak_bytes, run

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


def test_member_names_become_paths_under_the_directory(tmp):
    # The mapping itself is tabled in the unit tests; here its results land
    # on disk: separators make directories, climbing names stay inside, a
    # trailing slash still gives a file, an empty result is skipped with one
    # warning each, and the directory argument keeps its own case.
    members = [(b"Maps\\E1M1.bsp", b"1"), (b"../../Up", b"2"), (b"x/", b"3"),
               (b"..", b"skipped"), ("\u00c9.TXT".encode(), b"4"), (b"/", b"skipped")]
    data = pak_bytes(members)
    pak = write(tmp / "a.pak", data)
    r = run("-x", pak, str(tmp / "Out"))
    assert (r.status, r.stdout, r.stderr) == (0, b"", WARNING * 2)
    assert tree(tmp) == expected([
        (b"a.pak", data), (b"Out/maps/e1m1.bsp", b"1"), (b"Out/up", b"2"), (b"Out/x", b"3"),
        ("Out/\u00e9.txt".encode(), b"4")])


@pytest.mark.parametrize("members,warnings", [
    ([], 0),
    ([(b"", b"x"), (b"/", b""), (b"..\\.", b"y")], 3),
])
def test_nothing_to_write_creates_nothing(tmp, members, warnings):
    pak = write(tmp / "a.pak", pak_bytes(members))
    r = run("-x", pak, str(tmp / "out" / "deeper"))
    assert (r.status, r.stdout, r.stderr) == (0, b"", WARNING * warnings)
    assert not (tmp / "out").exists()


@pytest.mark.parametrize("arg,path", [
    ("New/Deeper/Out", b"New/Deeper/Out/dir/f"),
    ("./Dot/./", b"Dot/dir/f"),
    ("", b"dir/f"),
])
def test_directory_argument_forms(tmp, arg, path):
    pak = write(tmp / "a.pak", pak_bytes([(b"Dir/F", b"1")]))
    cwd = tmp / "cwd"
    cwd.mkdir()
    r = run("-x", pak, arg, cwd=cwd)
    assert (r.status, r.stderr) == (0, b"")
    assert tree(cwd) == expected([(path, b"1")])


@pytest.mark.skipif(WINDOWS, reason="Windows files have no permission bits")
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


# The directory comes first, so the member bytes end the file.
BIG = bytes(range(256)) * 1000
BASE = 12 + 3 * 64
DATA = b"abc" + BIG
SIZE = BASE + len(DATA)


@pytest.mark.parametrize("name,pos,length,left,err,status", [
    ("cut", BASE + 3, len(BIG) + 50, BIG, b"EOF\n", 1),
    ("at end", SIZE, 10, b"", b"EOF\n", 1),
    ("empty past end", SIZE + 1000, 0, b"", b"", 0),
    ("empty at limit", 2147483647, 0, b"", b"", 0),
], ids=["cut", "at end", "empty past end", "empty at limit"])
def test_members_reaching_past_the_end(tmp, name, pos, length, left, err, status):
    d = entry("ok", BASE, 3) + entry(name, pos, length) + entry("after", BASE, 3)
    pak = write(tmp / "a.pak", header(12, len(d)) + d + DATA)
    out = tmp / "out"
    r = run("-x", pak, str(out))
    assert (r.status, r.stderr) == (status, err)
    want = {b"ok": b"abc", os.fsencode(name): left}
    if status == 0:
        want[b"after"] = b"abc"
    assert tree(out) == want


@pytest.mark.parametrize("members,op,where,reason,left", [
    ([(b"a", b"1"), (b"A/b", b"2"), (b"c", b"3")],
     b"mkdir", b"a", b"not a directory", {b"a": b"1"}),
    ([(b"a/b", b"1"), (b"a", b"2"), (b"c", b"3")],
     b"open", b"a", b"is a directory", {b"a": None, b"a/b": b"1"}),
    ([(b"a", b"1"), (b"a/b/c", b"2")],
     b"mkdir", b"a", b"not a directory", {b"a": b"1"}),
], ids=["file then dir", "dir then file", "deeper under a file"])
def test_file_and_directory_in_each_others_way(tmp, members, op, where, reason, left):
    out = tmp / "out"
    pak = write(tmp / "a.pak", pak_bytes(members))
    r = run("-x", pak, str(out))
    expect_os_error(r, op.decode(), host(os.fsencode(out) + b"/" + where), reason.decode())
    assert tree(out) == left


def test_directory_argument_is_a_file(tmp):
    f = write(tmp / "f", b"keep")
    pak = write(tmp / "a.pak", pak_bytes([(b"x", b"1")]))
    r = run("-x", pak, f)
    expect_os_error(r, "mkdir", host(f), "not a directory")
    assert (tmp / "f").read_bytes() == b"keep"


@pytest.mark.parametrize("name,data,err", [
    ("missing.pak", None, None),
    ("bad.pak", b"PACX" + bytes(8), b"pak: bad ident\n"),
], ids=["missing", "bad ident"])
def test_archive_that_cannot_be_opened_creates_nothing(tmp, name, data, err):
    if data is not None:
        (tmp / name).write_bytes(data)
    r = run("-x", name, "out", cwd=tmp)
    if err is None:
        expect_os_error(r, "open", name, "no such file or directory")
    else:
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
    target = host(os.fsencode(str(out)) + b"/" + member.lower())
    assert (r.status, r.stdout, r.stderr) == (
        1, b"", b"open " + target + b": refusing to overwrite the archive being read\n")
    assert pak.read_bytes() == data
    assert (out / "first").read_bytes() == b"1"
    assert not (out / "last").exists()


# Wine shows the links of the Unix file system under it as what they point
# to; the output tree's Win32 unit test checks links Windows made.
UNIX_LINKS = pytest.mark.skipif(WINDOWS, reason="wine shows Unix links as their targets")


@UNIX_LINKS
@pytest.mark.parametrize("kind", ["file", "directory", "dangling"])
def test_link_in_a_files_place_is_replaced(tmp, kind):
    # out/a.txt links outside the tree; the member's file takes its place
    # and what the link pointed to keeps its bytes.
    (tmp / "victim").write_bytes(b"outside")
    (tmp / "elsewhere").mkdir()
    target = {"file": "../victim", "directory": "../elsewhere", "dangling": "../nowhere"}[kind]
    out = tmp / "out"
    out.mkdir()
    os.symlink(target, out / "a.txt")
    pak = write(tmp / "a.pak", pak_bytes([(b"A.TXT", b"member"), (b"b", b"2")]))
    r = run("-x", pak, str(out))
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    assert tree(out) == {b"a.txt": b"member", b"b": b"2"}
    assert (tmp / "victim").read_bytes() == b"outside"
    assert list((tmp / "elsewhere").iterdir()) == []
    assert not (tmp / "nowhere").exists()


@UNIX_LINKS
@pytest.mark.parametrize("target", ["../elsewhere", "../../elsewhere", "../nowhere"],
                         ids=["directory", "deeper", "dangling"])
def test_link_in_a_directorys_place_ends_the_run(tmp, target):
    # out/maps (or out/sub/maps) links outside the tree: nothing goes
    # through it, the run ends naming it, and the link stays as it was.
    (tmp / "elsewhere").mkdir()
    out = tmp / "out"
    parent = out / "sub" if target == "../../elsewhere" else out
    parent.mkdir(parents=True)
    os.symlink(target, parent / "maps")
    rel = os.path.relpath(parent / "maps", out).encode()
    members = [(b"first", b"1"), (rel + b"/E1M1.bsp", b"level"), (b"last", b"3")]
    r = run("-x", write(tmp / "a.pak", pak_bytes(members)), str(out))
    assert (r.status, r.stdout, r.stderr) == (
        1, b"", b"mkdir " + os.fsencode(out) + b"/" + rel + b": not a directory\n")
    assert os.readlink(parent / "maps") == target
    assert list((tmp / "elsewhere").iterdir()) == []
    assert (out / "first").read_bytes() == b"1"
    assert not (out / "last").exists()


def make_special(kind, path):
    """A FIFO, a socket or a device node at path; False when this user may
    not make one."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "socket":
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(str(path))
    else:
        # The numbers of /dev/null and /dev/loop0: harmless were they opened.
        mode, dev = ((stat.S_IFCHR, os.makedev(1, 3)) if kind == "char device"
                     else (stat.S_IFBLK, os.makedev(7, 0)))
        try:
            os.mknod(path, mode | 0o600, dev)
        except PermissionError:
            return False
    return True


@pytest.mark.skipif(WINDOWS, reason="the host's FIFOs, sockets and devices are no Windows files")
@pytest.mark.parametrize("kind, size", [
    ("fifo", 10), ("fifo", 1 << 20), ("socket", 10), ("char device", 10), ("block device", 10),
], ids=["small member, fifo", "large member, fifo", "socket", "char device", "block device"])
def test_special_file_in_a_files_place_is_replaced(tmp, kind, size):
    # out/a.bin is a FIFO, a socket or a device node: the member goes to a
    # new regular file in its place, at once. Written into a FIFO, a small
    # member would be lost and a large one would hold the run for good.
    out = tmp / "out"
    out.mkdir()
    if not make_special(kind, out / "a.bin"):
        pytest.skip(f"this user may not make a {kind}")
    data = os.urandom(size)
    pak = write(tmp / "a.pak", pak_bytes([(b"A.BIN", data), (b"b", b"2")]))
    r = run("-x", pak, str(out), timeout=60)
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    # Looked at before tree() reads it, which a FIFO would hold.
    assert stat.S_ISREG(os.lstat(out / "a.bin").st_mode)
    assert tree(out) == {b"a.bin": data, b"b": b"2"}


@pytest.mark.parametrize("suffix", ["", "/"])
def test_link_as_the_directory_argument_is_followed(tmp, suffix):
    (tmp / "real").mkdir()
    os.symlink("real", tmp / "link")
    pak = write(tmp / "a.pak", pak_bytes([(b"Maps/E1M1.bsp", b"level")]))
    r = run("-x", pak, str(tmp / "link") + suffix)
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    assert os.readlink(tmp / "link") == "real"
    assert tree(tmp / "real") == {b"maps": None, b"maps/e1m1.bsp": b"level"}


DEVICE = "reserved device name"
TRAILING = "trailing dot or space, which Windows drops"
CHARACTER = "character not allowed in a Windows name"


@pytest.mark.parametrize("member,op,where,reason", [
    (b"AUX", "open", "aux", DEVICE),
    (b"maps/Con.BSP", "open", "maps/con.bsp", DEVICE),
    (b"Com1/readme.txt", "mkdir", "com1", DEVICE),
    (b"lpt9.tar.gz", "open", "lpt9.tar.gz", DEVICE),
    (b"conout$", "open", "conout$", DEVICE),
    (b"notes.", "open", "notes.", TRAILING),
    (b"dir /x", "mkdir", "dir ", TRAILING),
    (b"a:b", "open", "a:b", CHARACTER),
    (b"what?/x", "mkdir", "what?", CHARACTER),
    (b"tab\tname", "open", "tab\tname", CHARACTER),
], ids=["device", "device with extension", "device as folder", "device, two extensions",
        "console", "trailing dot", "trailing space", "colon", "question mark", "control"])
def test_names_windows_cannot_hold(tmp, member, op, where, reason):
    # Never opened under wine, where aux and com1 reach real devices: the
    # check comes first.
    out = tmp / "out"
    pak = write(tmp / "a.pak", pak_bytes([(b"first", b"1"), (member, b"2"), (b"last", b"3")]))
    r = run("-x", pak, str(out))
    if not WINDOWS:
        # Any name is a name here.
        assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
        assert tree(out)[member.lower()] == b"2"
        return
    assert (r.status, r.stdout, r.stderr) == (
        1, b"", f"{op} {host(str(out) + '/' + where)}: {reason}\n".encode())
    assert tree(out) == {b"first": b"1"}, "nothing made for it or after it"
