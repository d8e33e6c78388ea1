"""-u: ZIP archives made by common tools, and hand-made ones that probe each
rule, converted to PAK archives; every way the conversion can fail."""

import os
import shutil
import struct
import subprocess
import zipfile
import zlib

import pytest

from conftest import expect_os_error, pak_bytes, read_pak, require, run

# A stream that decodes "a", then asks for a match one byte further back
# than there is output; zlib meets the fault after 3 bytes of input.
BAD_DISTANCE = bytes([0x4B, 0x04, 0x42, 0x00])

UNIX_FILE = 0o100644 << 16
UNIX_DIR = 0o040755 << 16
UNIX_LINK = 0o120777 << 16


def reference_members(path):
    """The file entries as Python's zipfile reads them: directory order,
    directories (names ending with "/") left out."""
    with zipfile.ZipFile(path) as z:
        return [(i.orig_filename.encode(), z.read(i))
                for i in z.infolist() if not i.orig_filename.endswith("/")]


def raw_zip(entries, comment=b"", count=None, dir_offset=None):
    """A ZIP archive from dicts with: name (bytes), data (the stored or
    compressed bytes), and optionally method, crc, size (uncompressed),
    flags, made_by, attrs. Unset crc and size are those of data; count and
    dir_offset override the end record's values."""
    out = bytearray()
    central = bytearray()
    for e in entries:
        data = e.get("data", b"")
        method = e.get("method", 0)
        crc = e.get("crc", zlib.crc32(data))
        size = e.get("size", len(data))
        name = e["name"]
        offset = len(out)
        flags = e.get("flags", 0)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0, crc,
                           len(data), size, len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e.get("made_by", 0x0314), 20,
                               flags, method, 0, 0, crc, len(data), size, len(name), 0, 0, 0, 0,
                               e.get("attrs", UNIX_FILE), offset) + name
    n = len(entries) if count is None else count
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n & 0xFFFF, n & 0xFFFF, len(central),
                      len(out) if dir_offset is None else dir_offset, len(comment))
    return bytes(out + central + end + comment)


def convert(tmp, zip_data):
    """Writes zip_data to tmp/in.zip and converts it to tmp/out.pak."""
    (tmp / "in.zip").write_bytes(zip_data)
    return run("-u", str(tmp / "in.zip"), str(tmp / "out.pak"))


def make_tree(root):
    """A small game-like tree: nested directories, an empty one, an empty
    file, text, noise, a file larger than one copy chunk, mixed case and a
    symbolic link."""
    (root / "Maps" / "E1").mkdir(parents=True)
    (root / "empty_dir").mkdir()
    (root / "sound").mkdir()
    (root / "Maps" / "E1" / "M1.bsp").write_bytes(os.urandom(70000))
    (root / "Maps" / "E1" / "readme.TXT").write_bytes(b"the quick brown fox\n" * 5000)
    (root / "sound" / "empty.wav").write_bytes(b"")
    (root / "sound" / "big.raw").write_bytes(bytes(range(256)) * 2000 + os.urandom(3000))
    (root / "config.cfg").write_bytes(b"bind w +forward\n")
    os.symlink("config.cfg", root / "autoexec.cfg")


STUB = b"#!/bin/sh\nexit 0\n" + b"\x7fSTUB" * 3000


def tool_zip(kind, tmp):
    """A ZIP archive of make_tree made by an outside tool; returns its path.
    A kind ending in "stub" has bytes put in front, its offsets counting
    from the archive's own start unless zip -A moved them."""
    if not kind.startswith("zipfile"):
        tool = kind.split()[0]
        require(tool if tool in ("7z", "bsdtar") else "zip")
    src = tmp / "tree"
    make_tree(src)
    out = tmp / "tool.zip"
    if kind == "zip":
        subprocess.run(["zip", "-qry", str(out), "tree"], cwd=tmp, check=True)
    elif kind == "zip -fz":
        subprocess.run(["zip", "-qry", "-fz", str(out), "tree"], cwd=tmp, check=True)
    elif kind in ("zip -A stub", "raw stub"):
        subprocess.run(["zip", "-qry", str(tmp / "plain.zip"), "tree"], cwd=tmp, check=True)
        out.write_bytes(STUB + (tmp / "plain.zip").read_bytes())
        if kind == "zip -A stub":
            subprocess.run(["zip", "-qA", str(out)], check=True)
    elif kind == "zip -fz stub":
        subprocess.run(["zip", "-qry", "-fz", str(tmp / "plain.zip"), "tree"], cwd=tmp,
                       check=True)
        out.write_bytes(STUB + (tmp / "plain.zip").read_bytes())
    elif kind in ("bsdtar zip64", "bsdtar zip64 stub"):
        # zip64 end records always, and the end record's own values real.
        subprocess.run(["bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf",
                        str(tmp / "plain.zip"), "tree"], cwd=tmp, check=True)
        out.write_bytes((STUB if kind.endswith("stub") else b"") +
                        (tmp / "plain.zip").read_bytes())
    elif kind == "7z":
        subprocess.run(["7z", "a", "-tzip", "-snl", str(out), "tree"], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
    elif kind == "bsdtar":
        subprocess.run(["bsdtar", "--format", "zip", "-cf", str(out), "tree"], cwd=tmp,
                       check=True)
    else:
        method = zipfile.ZIP_STORED if kind == "zipfile stored" else zipfile.ZIP_DEFLATED
        with zipfile.ZipFile(out, "w", method) as z:
            for path in sorted(src.rglob("*")):
                arc = str(path.relative_to(tmp))
                if path.is_symlink() or not path.is_dir():
                    with z.open(arc, "w", force_zip64=kind == "zipfile zip64") as f:
                        f.write(path.read_bytes())
                else:
                    z.mkdir(arc)
    shutil.rmtree(src)
    return out


@pytest.mark.parametrize("kind", [
    "zip", "zip -fz", "zip -A stub", "raw stub", "zip -fz stub", "7z", "bsdtar",
    "bsdtar zip64", "bsdtar zip64 stub", "zipfile", "zipfile stored", "zipfile zip64",
])
def test_archives_of_common_tools(kind, tmp):
    zpath = tool_zip(kind, tmp)
    want = reference_members(zpath)
    assert len(want) >= 6
    r = run("-u", str(zpath), str(tmp / "out.pak"))
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    assert read_pak(tmp / "out.pak") == want


@pytest.mark.parametrize("data", [
    raw_zip([]),
    raw_zip([{"name": b"a/"}, {"name": b"b", "attrs": UNIX_DIR}], comment=b"c" * 65535),
], ids=["no entries", "only directories, longest comment"])
def test_empty_archives_give_an_empty_pak(tmp, data):
    r = convert(tmp, data)
    assert (r.status, r.stderr) == (0, b"")
    assert (tmp / "out.pak").read_bytes() == b"PACK" + struct.pack("<II", 12, 0)


def test_names_copied_byte_for_byte_and_directories_left_out(tmp):
    entries = [
        {"name": b"Docs/Readme.TXT", "data": b"doc"},
        {"name": b"dir-with-data/", "data": b"never read"},
        {"name": b"dosdir", "made_by": 0x0014, "attrs": 0x10, "data": b"x"},
        {"name": b"ntfsdir", "made_by": 0x0B14, "attrs": 0x10},
        {"name": b"vfatdir", "made_by": 0x0E14, "attrs": 0x10},
        {"name": b"unixdir", "made_by": 0x0314, "attrs": UNIX_DIR},
        {"name": b"osxdir", "made_by": 0x1314, "attrs": UNIX_DIR},
        {"name": b"hidden.sys", "made_by": 0x0014, "attrs": 0x07, "data": b"h"},
        {"name": b"amiga", "made_by": 0x0114, "attrs": 0x10 | UNIX_DIR, "data": b"a"},
        {"name": b"link", "attrs": UNIX_LINK, "data": b"../target"},
        {"name": b"dup", "data": b"1"},
        {"name": b"dup", "data": b"22"},
        {"name": b"../x", "data": b"up"},
        {"name": b"C:\\x", "data": b"drive"},
        {"name": b"/abs\x01\xff", "data": b"raw"},
        {"name": b"n" * 56, "data": b"56"},
        {"name": b"zero", "data": b""},
    ]
    r = convert(tmp, raw_zip(entries))
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    assert read_pak(tmp / "out.pak") == [
        (b"Docs/Readme.TXT", b"doc"),
        (b"hidden.sys", b"h"),
        (b"amiga", b"a"),
        (b"link", b"../target"),
        (b"dup", b"1"),
        (b"dup", b"22"),
        (b"../x", b"up"),
        (b"C:\\x", b"drive"),
        (b"/abs\x01\xff", b"raw"),
        (b"n" * 56, b"56"),
        (b"zero", b""),
    ]


def deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


TEXT = b"0123456789abcdef" * 4096
# Bytes whose CRC-32 is 0.
ZERO_CRC = b"hello world\x18\x1b\x93\x60"


@pytest.mark.parametrize("what, entry, want", [
    ("smaller size",
     {"data": deflate(TEXT), "method": 8, "size": 1000, "crc": zlib.crc32(TEXT[:1000])},
     TEXT[:1000]),
    ("smaller size, stored", {"data": TEXT, "size": 5, "crc": zlib.crc32(TEXT[:5])}, TEXT[:5]),
    ("damage after the last needed byte",
     {"data": deflate(TEXT)[:-1] + b"\xff\xff\xff", "method": 8, "size": 1000,
      "crc": zlib.crc32(TEXT[:1000])},
     TEXT[:1000]),
    ("encrypted flag is ignored", {"data": TEXT, "flags": 1}, TEXT),
    ("CRC 0 of bytes whose CRC is 0, stored", {"data": ZERO_CRC, "crc": 0}, ZERO_CRC),
    ("CRC 0 of bytes whose CRC is 0, Deflate",
     {"data": deflate(ZERO_CRC), "method": 8, "size": len(ZERO_CRC), "crc": 0}, ZERO_CRC),
])
def test_recorded_size_alone_decides(what, entry, want, tmp):
    r = convert(tmp, raw_zip([dict(entry, name=b"f")]))
    assert (r.status, r.stderr) == (0, b""), what
    assert read_pak(tmp / "out.pak") == [(b"f", want)], what


@pytest.mark.parametrize("what, entry, message", [
    ("method 12", {"method": 12, "data": b"BZh9"}, b"zip: unsupported compression algorithm"),
    ("method 14", {"method": 14, "data": b"LZMA"}, b"zip: unsupported compression algorithm"),
    ("stored data too short", {"data": b"abc", "size": 4}, b"unexpected EOF"),
    ("Deflate data too short", {"data": deflate(TEXT), "method": 8, "size": len(TEXT) + 1,
                                "crc": 0}, b"unexpected EOF"),
    ("Deflate data cut", {"data": deflate(TEXT)[:20], "method": 8, "size": len(TEXT)},
     b"unexpected EOF"),
    ("bad distance", {"data": BAD_DISTANCE, "method": 8, "size": 4, "crc": 0},
     b"flate: corrupt input before offset 3"),
    ("CRC-32 mismatch", {"data": TEXT, "crc": zlib.crc32(TEXT) ^ 1}, b"zip: checksum error"),
    ("smaller size, CRC of all", {"data": TEXT, "size": 10, "crc": zlib.crc32(TEXT)},
     b"zip: checksum error"),
    ("empty with a CRC-32", {"data": b"", "crc": 7}, b"zip: checksum error"),
    ("CRC 0, stored", {"data": b"hello world", "crc": 0}, b"zip: checksum error"),
    ("CRC 0, Deflate", {"data": deflate(TEXT), "method": 8, "size": len(TEXT), "crc": 0},
     b"zip: checksum error"),
    ("CRC 0, smaller size", {"data": TEXT, "size": 5, "crc": 0}, b"zip: checksum error"),
])
def test_entry_failures_leave_the_pak_as_written(what, entry, message, tmp):
    first = {"name": b"first", "data": b"12345"}
    r = convert(tmp, raw_zip([first, dict(entry, name=b"bad")]))
    assert (r.status, r.stdout, r.stderr) == (1, b"", message + b"\n"), what
    data = (tmp / "out.pak").read_bytes()
    assert data[:12] == bytes(12), "the header is still zero"
    assert data[12:17] == b"12345"


def beyond_the_end(good):
    """good with the central header's offset field pointing past the end of
    the file."""
    cd = good.index(b"PK\x01\x02")
    return good[:cd + 42] + struct.pack("<I", 1 << 20) + good[cd + 46:]


GOOD = raw_zip([{"name": b"a", "data": b"x"}])


@pytest.mark.parametrize("data,message", [
    (b"PK\x03\x05" + GOOD[4:], b"zip: not a valid zip file\n"),
    (beyond_the_end(GOOD), b"EOF\n"),
], ids=["bad signature", "offset beyond the end"])
def test_local_header_damage(tmp, data, message):
    r = convert(tmp, data)
    assert (r.status, r.stdout, r.stderr) == (1, b"", message)


def test_name_too_long(tmp):
    r = convert(tmp, raw_zip([{"name": b"ok", "data": b"abc"}, {"name": b"n" * 57}]))
    assert (r.status, r.stderr) == (1, b"pak: file name too long\n")
    assert (tmp / "out.pak").read_bytes() == bytes(12) + b"abc"


@pytest.mark.parametrize("what, data", [
    ("empty file", b""),
    ("not a zip", b"PACK" + bytes(100)),
    ("wrong count", raw_zip([{"name": b"a"}], count=2)),
    ("directory past its end record", raw_zip([{"name": b"a"}], dir_offset=1000)),
])
def test_unreadable_archive_touches_no_pak(what, data, tmp):
    (tmp / "out.pak").write_bytes(b"precious")
    r = convert(tmp, data)
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"zip: not a valid zip file\n"), what
    assert (tmp / "out.pak").read_bytes() == b"precious"
    r = run("-u", str(tmp / "in.zip"), str(tmp / "new.pak"))
    assert not (tmp / "new.pak").exists()


def test_missing_archive(tmp):
    r = run("-u", str(tmp / "no.zip"), str(tmp / "out.pak"))
    expect_os_error(r, "open", tmp / "no.zip", "no such file or directory")
    assert list(tmp.iterdir()) == []


def test_pak_cannot_be_created(tmp):
    (tmp / "in.zip").write_bytes(raw_zip([]))
    r = run("-u", str(tmp / "in.zip"), str(tmp / "no" / "out.pak"))
    expect_os_error(r, "open", tmp / "no" / "out.pak", "no such file or directory")


def test_one_entry_beyond_the_limit(tmp):
    # A million central headers for one empty local entry; no zip64 records,
    # so the end record's count is only right modulo 65536.
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0) + b"e"
    one = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, 0, 0, 0, 0, 0, 0, 0, 1,
                      0, 0, 0, 0, UNIX_FILE, 0) + b"e"
    n = 1000000
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n & 0xFFFF, n & 0xFFFF, len(one) * n,
                      len(local), 0)
    (tmp / "in.zip").write_bytes(local + one * n + end)
    r = run("-u", str(tmp / "in.zip"), str(tmp / "out.pak"))
    assert (r.status, r.stderr) == (1, b"pak: too many files\n")
    assert (tmp / "out.pak").read_bytes() == bytes(12)


def test_round_trip_through_pkz(tmp):
    members = [
        (b"maps/E1M1.bsp", os.urandom(100000)),
        (b"sound/", b""),
        (b"data/big.dat", (b"level" * 300000) + os.urandom(5000)),
        (b"empty", b""),
        (b"dup", b"1"),
        (b"dup", b"22"),
        (b"Docs/Readme.TXT", b"Mixed Case\n"),
        (b"../escape", b"up"),
        (b"n" * 56, b"56"),
    ]
    (tmp / "a.pak").write_bytes(pak_bytes(members))
    r = run("-z", str(tmp / "a.pak"), str(tmp / "a.pkz"))
    assert (r.status, r.stderr) == (0, b"")
    r = run("-u", str(tmp / "a.pkz"), str(tmp / "b.pak"))
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    assert read_pak(tmp / "b.pak") == [m for m in members if not m[0].endswith(b"/")]
