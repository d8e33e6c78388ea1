"""-z: PAK archives converted to PKZ files, checked field by field here and
opened by other ZIP tools; every way the conversion can fail and what each
failure leaves on disk."""

import os
import random
import struct
import subprocess
import zipfile
import zlib

import pytest

from conftest import WINDOWS, entry, expect_os_error, header, pak_bytes, require, run

MIB = 1 << 20
LOCAL = struct.Struct("<IHHHHHIIIHH")
DESCRIPTOR = struct.Struct("<IIII")
CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")
END = struct.Struct("<IHHHHIIH")
ZIP64_END = struct.Struct("<IQHHIIQQQQ")
ZIP64_LOCATOR = struct.Struct("<IIQI")


def convert(tmp, members, name="out.pkz"):
    """Writes members [(name, data)] as tmp/in.pak and converts it."""
    (tmp / "in.pak").write_bytes(pak_bytes(members))
    out = tmp / name
    return run("-z", str(tmp / "in.pak"), str(out)), out


def parse(blob):
    """Walks a PKZ file from its end record back through the central
    directory and every local part, checking each fixed field; returns
    [(name, flags, data)] in directory order."""
    end = END.unpack_from(blob, len(blob) - END.size)
    assert end[0] == 0x06054B50 and end[1:3] == (0, 0) and end[7] == 0
    count, cd_size, cd_offset = end[4], end[5], end[6]
    if count == 0xFFFF:
        loc = ZIP64_LOCATOR.unpack_from(blob, len(blob) - END.size - ZIP64_LOCATOR.size)
        assert loc[0] == 0x07064B50 and loc[1] == 0 and loc[3] == 1
        rec = ZIP64_END.unpack_from(blob, loc[2])
        assert rec[:6] == (0x06064B50, 44, 45, 45, 0, 0) and rec[6] == rec[7]
        assert (end[4], end[5], end[6]) == (0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        count, cd_size, cd_offset = rec[7], rec[8], rec[9]
        assert loc[2] == cd_offset + cd_size
    else:
        assert cd_offset + cd_size == len(blob) - END.size
    out = []
    at, local = cd_offset, 0
    for _ in range(count):
        h = CENTRAL.unpack_from(blob, at)
        (sig, made_by, needed, flags, method, mtime, mdate, crc, csize, usize, nlen, xlen,
         clen, disk, iattr, eattr, offset) = h
        assert (sig, made_by, needed, mtime, mdate, xlen, clen, disk, iattr, eattr) == (
            0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0)
        name = blob[at + CENTRAL.size:at + CENTRAL.size + nlen]
        at += CENTRAL.size + nlen
        assert offset == local, "local parts lie back to back"
        assert LOCAL.unpack_from(blob, local) == (0x04034B50, 20, flags, method, 0, 0, 0, 0, 0,
                                                  nlen, 0)
        local += LOCAL.size
        assert blob[local:local + nlen] == name
        local += nlen
        if name.endswith(b"/"):
            assert (flags & ~0x0800, method, crc, csize, usize) == (0, 0, 0, 0, 0)
            data = b""
        else:
            assert (flags & ~0x0800, method) == (0x0008, 8)
            d = zlib.decompressobj(-15)
            data = d.decompress(blob[local:local + csize])
            assert d.eof and d.unused_data == b"", "the stream ends at its compressed size"
            assert (len(data), zlib.crc32(data)) == (usize, crc)
            local += csize
            assert DESCRIPTOR.unpack_from(blob, local) == (0x08074B50, crc, csize, usize)
            local += DESCRIPTOR.size
        out.append((name, flags, data))
    assert local == cd_offset and at == cd_offset + cd_size
    return out


def text(size, seed):
    rng = random.Random(seed)
    words = [b"monster_", b"health ", b"origin 0 0 ", b"{\n", b"}\n", b"\"light\" \"300\"\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return bytes(out[:size])


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def test_one_member_field_by_field(tmp):
    r, out = convert(tmp, [(b"a.txt", b"abc")])
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    blob = out.read_bytes()
    c = len(blob) - 124
    crc = zlib.crc32(b"abc")
    assert blob[:35] == LOCAL.pack(0x04034B50, 20, 8, 8, 0, 0, 0, 0, 0, 5, 0) + b"a.txt"
    assert zlib.decompress(blob[35:35 + c], -15) == b"abc"
    assert blob[35 + c:] == (
        DESCRIPTOR.pack(0x08074B50, crc, c, 3)
        + CENTRAL.pack(0x02014B50, 20, 20, 8, 8, 0, 0, crc, c, 3, 5, 0, 0, 0, 0, 0, 0) + b"a.txt"
        + END.pack(0x06054B50, 0, 0, 1, 1, 51, 51 + c, 0))


def test_empty_archive_is_22_bytes(tmp):
    r, out = convert(tmp, [])
    assert (r.status, r.stderr) == (0, b"")
    assert out.read_bytes() == b"PK\x05\x06" + bytes(18)


def test_entries_in_order_names_unchanged(tmp):
    members = [
        (b"dup", b"first"),
        (b"", b"no name"),
        (b"dup", b"second"),
        (b"empty", b""),
        (b"docs/", b""),
        (b"Maps/E1M1.BSP", b"case kept"),
        (b"./../x//y", b"path not cleaned"),
        (b"n" * 56, b"longest name"),
    ]
    r, out = convert(tmp, members)
    assert (r.status, r.stderr) == (0, b"")
    assert [(n, d) for n, _, d in parse(out.read_bytes())] == members


@pytest.mark.parametrize("name,flags", [
    (b"maps/e1m1-final.bsp", 0x0008),
    (b" !#$%&'()+,;=@[]^_`{|}", 0x0008),
    (b"docs\\readme.txt", 0x0808),
    (b"save~1", 0x0808),
    (b"tab\there", 0x0808),
    (b"caf\xc3\xa9", 0x0808),
    (b"\xf0\x9f\x8e\xae", 0x0808),
    (b"caf\xe9", 0x0008),
    (b"\xe9~", 0x0008),
    (b"\xc0\xaf", 0x0008),
    (b"\xed\xa0\x80", 0x0008),
    (b"dir\\sub/", 0x0800),
    (b"plain/", 0x0000),
])
def test_language_encoding_flag(tmp, name, flags):
    r, out = convert(tmp, [(name, b"")])
    assert (r.status, r.stderr) == (0, b"")
    assert parse(out.read_bytes()) == [(name, flags, b"")]


def test_directory_entry_has_no_data(tmp):
    r, out = convert(tmp, [(b"docs/", b""), (b"docs/a", b"x")])
    assert r.status == 0
    blob = out.read_bytes()
    assert blob[:35] == LOCAL.pack(0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, 5, 0) + b"docs/"
    assert blob[35:39] == b"PK\x03\x04", "the next local header follows at once"


@pytest.mark.parametrize("count,zip64", [(65534, False), (65535, True)])
def test_zip64_end_records_from_65535_members(tmp, count, zip64):
    r, out = convert(tmp, [(f"{i}".encode(), b"") for i in range(count)])
    assert (r.status, r.stderr) == (0, b"")
    blob = out.read_bytes()
    assert (b"PK\x06\x07" in blob[-42:]) == zip64
    assert len(parse(blob)) == count
    with zipfile.ZipFile(out) as z:
        assert len(z.infolist()) == count


@pytest.mark.parametrize("peer", ["unzip", "7z", "bsdtar"])
@pytest.mark.parametrize("count", [65534, 65535])
def test_peers_read_zip64_end_records(tmp, peer, count):
    require(peer)
    r, out = convert(tmp, [(f"{i}".encode(), b"") for i in range(count)])
    assert r.status == 0
    peer_accepts(peer, out, count)


def peer_accepts(peer, path, count):
    """The peer tool tests the archive without complaint."""
    if peer == "unzip":
        r = subprocess.run(["unzip", "-t", str(path)], capture_output=True)
        assert r.returncode == 0, r.stdout[-500:] + r.stderr
        assert b"No errors detected" in r.stdout
    elif peer == "7z":
        r = subprocess.run(["7z", "t", str(path)], capture_output=True)
        assert r.returncode == 0, r.stdout[-500:] + r.stderr
        assert b"Everything is Ok" in r.stdout
    else:
        r = subprocess.run(["bsdtar", "-tf", str(path)], capture_output=True)
        assert (r.returncode, r.stderr) == (0, b"")
        assert r.stdout.count(b"\n") == count


def game_like():
    """Members around the 1 MiB piece size, compressible and not, empty ones,
    a directory, and names that set the language encoding flag."""
    return [
        (b"readme.txt", b"Read me first.\n"),
        (b"empty.cfg", b""),
        (b"maps/", b""),
        (b"maps/e1m1.bsp", text(MIB - 1, 1)),
        (b"maps/e1m2.bsp", text(MIB, 2)),
        (b"maps/e1m3.bsp", text(MIB + 1, 3)),
        (b"sound/ambience.wav", noise(MIB, 4)),
        (b"sound/music.ogg", noise(2 * MIB + 1, 5)),
        (b"data/mixed.dat", text(MIB // 2, 6) + noise(MIB, 7) + text(MIB + 3, 8)),
        (b"gfx/palette.lmp", bytes(3 * MIB + 17)),
        (b"docs\\notes.txt", b"backslash kept"),
        (b"save~1.sav", b"tilde"),
        (b"caf\xc3\xa9.txt", "été".encode() * 1000),
        (b"legacy\xe9.txt", b"latin-1 name"),
    ]


def test_zipfile_reads_what_we_write(tmp):
    members = game_like()
    r, out = convert(tmp, members)
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    assert [(n, d) for n, _, d in parse(out.read_bytes())] == members
    with zipfile.ZipFile(out) as z:
        assert z.testzip() is None
        got = []
        for info in z.infolist():
            codec = "utf-8" if info.flag_bits & 0x0800 else "cp437"
            got.append((info.orig_filename.encode(codec), z.read(info)))
        assert got == members


@pytest.mark.parametrize("peer", ["unzip", "7z", "bsdtar"])
def test_peers_read_what_we_write(tmp, peer):
    require(peer)
    members = game_like()
    r, out = convert(tmp, members)
    assert r.status == 0
    peer_accepts(peer, out, len(members))
    if peer == "unzip":
        return
    # 7z and bsdtar also extract the same bytes.
    dest = tmp / peer
    dest.mkdir()
    argv = {"7z": ["7z", "x", "-y", f"-o{dest}", str(out)],
            "bsdtar": ["bsdtar", "-xf", str(out), "-C", str(dest)]}[peer]
    subprocess.run(argv, check=True, capture_output=True)
    for name, data in members:
        if name.isascii() and b"\\" not in name and not name.endswith(b"/"):
            assert (dest / name.decode()).read_bytes() == data, name


def test_same_input_same_bytes(tmp):
    members = game_like()
    r1, out1 = convert(tmp, members, "one.pkz")
    r2 = run("-z", str(tmp / "in.pak"), str(tmp / "two.pkz"))
    assert r1.status == r2.status == 0
    assert out1.read_bytes() == (tmp / "two.pkz").read_bytes()


def test_round_trip_through_uncompress(tmp):
    members = game_like() + [(b"", b"no name"), (b"dup", b"1"), (b"dup", b"22")]
    r, out = convert(tmp, members)
    assert r.status == 0
    r = run("-u", str(out), str(tmp / "back.pak"))
    assert (r.status, r.stderr) == (0, b"")
    files = [(n, d) for n, d in members if not n.endswith(b"/")]
    assert (tmp / "back.pak").read_bytes() == pak_bytes(files)


def test_output_replaces_existing_file(tmp):
    (tmp / "out.pkz").write_bytes(b"x" * 100000)
    r, out = convert(tmp, [])
    assert r.status == 0
    assert out.read_bytes() == b"PK\x05\x06" + bytes(18)


@pytest.mark.parametrize("data,message", [
    (b"", b"EOF\n"),
    (b"ZIPS" + bytes(8), b"pak: bad ident\n"),
    (header(12, 100), b"pak: bad directory length\n"),
    (header(12, 64) + entry("a", 0, 0x80000000), b"pak: bad file length\n"),
])
def test_invalid_archive_touches_no_output(tmp, data, message):
    (tmp / "bad.pak").write_bytes(data)
    r = run("-z", str(tmp / "bad.pak"), str(tmp / "new.pkz"))
    assert (r.status, r.stdout, r.stderr) == (1, b"", message)
    assert not (tmp / "new.pkz").exists()
    (tmp / "old.pkz").write_bytes(b"keep me")
    r = run("-z", str(tmp / "bad.pak"), str(tmp / "old.pkz"))
    assert (r.status, r.stderr) == (1, message)
    assert (tmp / "old.pkz").read_bytes() == b"keep me"


def test_missing_archive(tmp):
    r = run("-z", "nope.pak", "out.pkz", cwd=tmp)
    expect_os_error(r, "open", "nope.pak", "no such file or directory")
    assert not (tmp / "out.pkz").exists()


@pytest.mark.parametrize("filepos,filelen", [
    (12 + 64, 5),   # starts at the end of the file
    (12, 64 + 10),  # runs past it: what there is gets copied, then EOF
    (5000, 1),
])
def test_member_beyond_end_of_file(tmp, filepos, filelen):
    pak = header(12, 64) + entry("far", filepos, filelen)
    (tmp / "in.pak").write_bytes(pak)
    r = run("-z", str(tmp / "in.pak"), str(tmp / "out.pkz"))
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"EOF\n")
    assert b"PK\x01\x02" not in (tmp / "out.pkz").read_bytes()


def test_data_for_directory_name(tmp):
    # The first member goes out whole before the directory is reached; the
    # file is left as far as it got, without a central directory.
    r, out = convert(tmp, [(b"big", noise(2 * MIB, 9)), (b"docs/", b"x")])
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"zip: write to directory\n")
    blob = out.read_bytes()
    assert blob.startswith(b"PK\x03\x04\x14\x00\x08\x00\x08\x00")
    assert b"PK\x01\x02" not in blob and b"PK\x05\x06" not in blob


@pytest.mark.parametrize("out,reason", [
    ("no/such/dir/out.pkz", "no such file or directory"),
    (".", "is a directory"),
], ids=["missing directory", "a directory"])
def test_output_cannot_be_created(tmp, out, reason):
    (tmp / "in.pak").write_bytes(pak_bytes([(b"a", b"1")]))
    r = run("-z", "in.pak", out, cwd=tmp)
    expect_os_error(r, "open", out, reason)


@pytest.mark.skipif(WINDOWS or not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("members", [
    [],                                   # fails when the archive is finished
    [(b"big", noise(MIB + 1, 10))],       # fails in the copy, sending a piece
])
def test_write_failure(tmp, members):
    (tmp / "in.pak").write_bytes(pak_bytes(members))
    r = run("-z", str(tmp / "in.pak"), "/dev/full")
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"write /dev/full: no space left on device\n")
