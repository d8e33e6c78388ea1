"""-c: packing a directory tree, its walk order and member names, the limits,
the failures and what each leaves on disk."""

import os
import socket
import struct

import pytest

from conftest import WINDOWS, expect_os_error, host, pak_bytes, read_pak, run

MAX_OFFSET = 2147483647
CHUNK = 32768
ZERO_HEADER = b"\0" * 12


def tree(root, files):
    """Creates files (relative path -> bytes) under root; a value of None
    makes a directory."""
    root.mkdir(exist_ok=True)
    for rel, data in files.items():
        p = root / rel
        if data is None:
            p.mkdir(parents=True, exist_ok=True)
        else:
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(data)
    return root


def create(tmp, src, name="out.pak"):
    out = tmp / name
    r = run("-c", str(out), src if isinstance(src, (str, bytes)) else str(src))
    return r, out


def ok(r):
    assert (r.status, r.stdout, r.stderr) == (0, b"", b""), r


def test_walk_order_and_names(tmp):
    src = tree(tmp / "src", {"Zeta.txt": b"zz", "alpha.txt": b"a",
                             "lib/Tool.bin": b"tool", "lib.txt": b"L"})
    r, out = create(tmp, src)
    ok(r)
    assert out.read_bytes() == pak_bytes([(b"zeta.txt", b"zz"), (b"alpha.txt", b"a"),
                                          (b"lib/tool.bin", b"tool"), (b"lib.txt", b"L")])


def test_depth_first_unsigned_byte_order(tmp):
    src = tree(tmp / "src", {"b/z": b"1", "b/a/x": b"2", "B": b"3", "\u00e9": b"4",
                             "a b": b"5", "a": None, "a/c": b"6"})
    r, out = create(tmp, src)
    ok(r)
    assert [n for n, _ in read_pak(out)] == [
        b"b", b"a/c", b"a b", b"b/a/x", b"b/z", "\u00e9".encode()]


@pytest.mark.parametrize("files", [{}, {"x": None, "y/z/w": None}], ids=["empty", "only-dirs"])
def test_no_regular_files_gives_empty_archive(tmp, files):
    r, out = create(tmp, tree(tmp / "src", files))
    ok(r)
    assert out.read_bytes() == b"PACK\x0c\0\0\0\0\0\0\0"


def test_regular_file_as_directory_argument(tmp):
    (tmp / "Single.DAT").write_bytes(b"payload")
    r, out = create(tmp, tmp / "Single.DAT")
    ok(r)
    assert read_pak(out) == [(b".", b"payload")]


# Wine shows the links of the Unix file system under it as what they point
# to; the Win32 walk's unit test checks links where Windows made them.
LINKS_AS_WINDOWS_SHOWS_THEM = pytest.mark.skipif(
    WINDOWS, reason="wine shows Unix links, pipes and sockets as plain files and folders")


@pytest.mark.parametrize("suffix,want", [
    pytest.param("", [], marks=LINKS_AS_WINDOWS_SHOWS_THEM),
    ("/", [(b"inside", b"in")]),
], ids=["no separator", "trailing separator"])
def test_root_link_followed_only_with_trailing_separator(tmp, suffix, want):
    tree(tmp / "target", {"Inside": b"in"})
    os.symlink(tmp / "target", tmp / "link")
    r, out = create(tmp, str(tmp / "link") + suffix)
    ok(r)
    assert read_pak(out) == want


@LINKS_AS_WINDOWS_SHOWS_THEM
def test_links_and_special_files_skipped(tmp):
    src = tree(tmp / "src", {"dir/f": b"f", "plain": b"p"})
    elsewhere = tree(tmp / "elsewhere", {"secret": b"s"})
    os.symlink(elsewhere, src / "dirlink")
    os.symlink(elsewhere / "secret", src / "filelink")
    os.symlink(tmp / "nowhere", src / "dangling")
    # Opening a named pipe would block the run; the test's timeout catches it.
    os.mkfifo(src / "fifo")
    s = socket.socket(socket.AF_UNIX)
    s.bind(str(src / "sock"))
    try:
        r, out = create(tmp, src)
    finally:
        s.close()
    ok(r)
    assert read_pak(out) == [(b"dir/f", b"f"), (b"plain", b"p")]


def test_names_lower_cased_after_separators(tmp):
    files = {"Docs/Read Me.TXT": b"r", "\u00c4.TXT": b"u",
             "Read.me": b"first", "read.me": b"second",
             "a\\B": b"backslash", "K\u212aLVIN": b"k"}
    if WINDOWS:
        del files["a\\B"]  # a separator there, never part of a name
    src = tree(tmp / "src", files)
    r, out = create(tmp, src)
    ok(r)
    # Walk order is the byte order of the names on disk, before lower-casing.
    assert read_pak(out) == [
        (b"docs/read me.txt", b"r"),
        (b"kklvin", b"k"),
        (b"read.me", b"first"),
        *([] if WINDOWS else [(b"a/b", b"backslash")]),
        (b"read.me", b"second"),
        ("\u00e4.txt".encode(), b"u"),
    ]


def test_undecodable_name_bytes_become_replacement_characters(tmp):
    src = tmp / "src"
    src.mkdir()
    (src / os.fsdecode(b"\xff\xc3X")).write_bytes(b"x")
    r, out = create(tmp, src)
    ok(r)
    assert read_pak(out) == [(b"\xef\xbf\xbd\xef\xbf\xbdx", b"x")]


@pytest.mark.parametrize("rel, stored", [
    ("d" * 56, b"d" * 56),
    ("sub/" + "e" * 52, b"sub/" + b"e" * 52),
    # 57 bytes on disk, 56 after lower-casing: U+0130 becomes "i".
    ("F" * 55 + "\u0130", b"f" * 55 + b"i"),
    # 54 bytes on disk, 55 after lower-casing: U+023A becomes U+2C65.
    ("g" * 52 + "\u023a", b"g" * 52 + "\u2c65".encode()),
])
def test_name_of_up_to_56_bytes_accepted(tmp, rel, stored):
    src = tree(tmp / "src", {rel: b"x"})
    r, out = create(tmp, src)
    ok(r)
    assert read_pak(out) == [(stored, b"x")]


@pytest.mark.parametrize("rel", [
    "d" * 57,
    "sub/" + "e" * 53,
    # 56 bytes on disk, 57 after lower-casing.
    "g" * 54 + "\u023a",
])
def test_name_over_56_bytes_ends_the_run(tmp, rel):
    src = tree(tmp / "src", {"a": b"first", rel: b"x"})
    r, out = create(tmp, src)
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"pak: file name too long\n")
    assert out.read_bytes() == ZERO_HEADER + b"first"


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_name_checked_before_the_file_is_opened(tmp):
    src = tree(tmp / "src", {"n" * 57: b"x"})
    os.chmod(src / ("n" * 57), 0)
    r, _ = create(tmp, src)
    assert r.stderr == b"pak: file name too long\n"


def test_empty_file_shares_the_next_position(tmp):
    src = tree(tmp / "src", {"a": b"", "b": b"bb", "c": b""})
    r, out = create(tmp, src)
    ok(r)
    blob = out.read_bytes()
    assert blob == pak_bytes([(b"a", b""), (b"b", b"bb"), (b"c", b"")])
    # a sits where b starts; c sits at the directory.
    assert struct.unpack("<I", blob[14 + 56:14 + 60])[0] == 12
    assert struct.unpack("<I", blob[14 + 128 + 56:14 + 128 + 60])[0] == 14


def test_missing_directory_leaves_zero_header(tmp):
    r, out = create(tmp, tmp / "missing")
    expect_os_error(r, "lstat", tmp / "missing", "no such file or directory")
    assert out.read_bytes() == ZERO_HEADER


def test_existing_archive_is_emptied_first(tmp):
    out = tmp / "out.pak"
    out.write_bytes(b"old contents " * 100)
    r, _ = create(tmp, tmp / "missing")
    assert r.status == 1
    assert out.read_bytes() == ZERO_HEADER


def test_archive_that_cannot_be_created(tmp):
    src = tree(tmp / "src", {"a": b"a"})
    r = run("-c", str(tmp / "no" / "out.pak"), str(src))
    expect_os_error(r, "open", tmp / "no" / "out.pak", "no such file or directory")


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file_ends_the_run_after_its_member_is_created(tmp):
    src = tree(tmp / "src", {"a": b"first", "b": b"locked", "c": b"never"})
    os.chmod(src / "b", 0)
    r, out = create(tmp, src)
    assert (r.status, r.stderr) == (1, f"open {src}/b: permission denied\n".encode())
    assert out.read_bytes() == ZERO_HEADER + b"first"


@pytest.mark.skipif(os.geteuid() == 0, reason="root lists any directory")
def test_unlistable_directory_ends_the_run(tmp):
    src = tree(tmp / "src", {"a": b"first", "locked/x": b"x", "z": b"never"})
    os.chmod(src / "locked", 0)
    try:
        r, out = create(tmp, src)
    finally:
        os.chmod(src / "locked", 0o755)
    assert (r.status, r.stderr) == (1, f"open {src}/locked: permission denied\n".encode())
    assert out.read_bytes() == ZERO_HEADER + b"first"


def test_archive_inside_the_tree_is_left_out(tmp):
    src = tree(tmp / "src", {"a": b"A" * 100000, "sub/b": b"b"})
    out = src / "out.pak"
    out.write_bytes(b"stale")
    # A hard link made before the run names the archive too once it is
    # truncated and rewritten in place.
    os.link(out, src / "sub" / "hardlink")
    r = run("-c", str(out), str(src))
    ok(r)
    assert read_pak(out) == [(b"a", b"A" * 100000), (b"sub/b", b"b")]


def test_same_path_for_archive_and_directory_argument(tmp):
    f = tmp / "both"
    f.write_bytes(b"data")
    r = run("-c", str(f), str(f))
    ok(r)
    assert read_pak(f) == []


@pytest.mark.parametrize("words", [[], ["out.pak"], ["out.pak", "src", "extra"]])
def test_wrong_word_count_touches_nothing(tmp, words):
    r = run("-c", *words, cwd=tmp)
    assert r.status == 1
    assert r.stderr.startswith(b"Usage: ")
    assert list(tmp.iterdir()) == []


def sparse(path, size, marks=()):
    """A file of size bytes, zero but for the (offset, bytes) marks, that
    takes almost no disk space."""
    with open(path, "wb") as f:
        f.truncate(size)
        for off, data in marks:
            f.seek(off)
            f.write(data)


def read_at(path, off, n):
    with open(path, "rb") as f:
        f.seek(off)
        return f.read(n)


def test_chunk_that_passes_max_offset_is_refused(tmp):
    # a fills the archive to 2000000012 bytes; b's whole chunks go in until
    # the one that would pass MAX_OFFSET, which is refused with nothing of it
    # written. c is never reached.
    src = tmp / "src"
    src.mkdir()
    a_size = 2_000_000_000
    room = MAX_OFFSET - 12 - a_size
    fit = room - room % CHUNK
    sparse(src / "a", a_size, [(0, b"A0"), (a_size - 2, b"A1")])
    sparse(src / "b", room + CHUNK, [(0, b"B0"), (fit - 2, b"B1"), (fit, b"NO")])
    (src / "c").write_bytes(b"c")
    r, out = create(tmp, src)
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"pak: file too big\n")
    assert out.stat().st_size == 12 + a_size + fit
    assert read_at(out, 0, 14) == ZERO_HEADER + b"A0"
    assert read_at(out, 12 + a_size - 2, 4) == b"A1B0"
    assert read_at(out, 12 + a_size + fit - 2, 4) == b"B1"
    out.unlink()


def test_directory_past_max_offset_is_refused(tmp):
    # The data ends 63 bytes short of MAX_OFFSET: every chunk fits, the
    # directory entry does not.
    src = tmp / "src"
    src.mkdir()
    size = MAX_OFFSET - 12 - 63
    sparse(src / "big", size, [(size - 3, b"end")])
    r, out = create(tmp, src)
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"pak: bad directory offset\n")
    assert out.stat().st_size == MAX_OFFSET - 63
    assert read_at(out, 0, 12) == ZERO_HEADER
    assert read_at(out, MAX_OFFSET - 66, 3) == b"end"
    out.unlink()


def test_round_trip_with_list(tmp):
    files = {"Maps/E1M1.bsp": bytes(range(256)) * 300, "readme.TXT": b"hello\n",
             "empty": b"", "Sound/Big/X.wav": os.urandom(100003)}
    src = tree(tmp / "src", files)
    r, out = create(tmp, src)
    ok(r)
    got = dict(read_pak(out))
    assert got == {k.lower().encode(): v for k, v in files.items()}
    listing = run("-l", str(out))
    assert listing.status == 0
    total = sum(len(v) for v in files.values())
    assert listing.stdout.endswith(f"{total:9d}  4 files\n".encode())


def test_round_trip_with_extract(tmp):
    files = {"Maps/E1M1.bsp": bytes(range(256)) * 300, "readme.TXT": b"hello\n",
             "empty": b"", "Sound/Big/X.wav": os.urandom(100003),
             "Docs/\u00c4rger.Txt": b"umlaut"}
    src = tree(tmp / "src", files)
    r, out = create(tmp, src)
    ok(r)
    ok(run("-x", str(out), str(tmp / "back")))
    got = {str(p.relative_to(tmp / "back")): p.read_bytes()
           for p in (tmp / "back").rglob("*") if p.is_file()}
    assert got == {k.lower(): v for k, v in files.items()}
