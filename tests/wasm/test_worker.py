"""The web build's jobs, run in its worker script under Node.js
(worker-host.js), make the same bytes as the Linux program on the same
input: the same PAK from a tree, PKZ from a PAK, PAK from a ZIP, tree from a
PAK, listing and failure lines. Outputs go through both of the worker's
places for them: memory (the page opened from disk) and the Origin Private
File System's sync access handles (the page served), here over files.

The worker comes from $QUARNEL_WORKER (the single-file build, which Node.js
can load), its test build with the test hooks from $QUARNEL_TEST_WORKER, the
Linux program from $QUARNEL_LINUX, Node.js from $QUARNEL_NODE; the tests are
skipped when one is missing."""

import base64
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
from paklayout import ENTRY_SIZE, entry, header, pak_bytes  # noqa: E402

LINUX = os.environ.get("QUARNEL_LINUX", str(ROOT / "build" / "quarnel"))
WORKER = os.environ.get("QUARNEL_WORKER", str(ROOT / "build-web" / "quarnel-single.js"))
TEST_WORKER = os.environ.get("QUARNEL_TEST_WORKER", str(ROOT / "build-web" / "quarnel-test.js"))
NODE = os.environ.get("QUARNEL_NODE", shutil.which("node") or "node")
HOST = ROOT / "tests" / "wasm" / "worker-host.js"


@pytest.fixture(scope="module", autouse=True)
def both_builds():
    for p in (LINUX, WORKER):
        if not Path(p).is_file():
            pytest.skip(f"{p} is not built")


def linux(*words, ok=True):
    proc = subprocess.run([LINUX, *map(str, words)], capture_output=True, timeout=600)
    if ok:
        assert proc.returncode == 0, (words, proc)
    return proc


class Worker:
    """Runs one job per call in a fresh Node.js process."""

    def __init__(self, tmp, opfs):
        self.tmp = tmp
        self.opfs = None
        if opfs:
            self.opfs = tmp / "opfs"
            self.opfs.mkdir()

    def run(self, job, out=None, **request):
        request["job"] = job
        if out is not None:
            request["out"] = str(out)
        if self.opfs:
            request["opfs"] = str(self.opfs)
        req = self.tmp / "request.json"
        req.write_text(json.dumps(request))
        proc = subprocess.run([NODE, str(HOST), WORKER, str(req)], capture_output=True,
                              timeout=600)
        assert proc.returncode == 0, proc
        messages = [json.loads(line) for line in proc.stdout.decode().splitlines()]
        assert messages and messages[-1]["type"] == "done", messages
        assert all(m["id"] == 7 for m in messages)
        return messages


@pytest.fixture(params=["memory", "opfs"])
def worker(request, tmp_path):
    return Worker(tmp_path, request.param == "opfs")


def done(messages):
    return messages[-1]


def of_type(messages, kind):
    return [m for m in messages if m["type"] == kind]


def tree_of(root):
    root = Path(root)
    return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None)
            for p in sorted(root.rglob("*"))}


def generated(root):
    """Nested folders, names beyond ASCII and in upper case, files from empty
    to several Deflate pieces."""
    rnd = random.Random(19)
    files = {
        "Readme.TXT": b"top level\n" * 3,
        "empty": b"",
        "Maps/Episode1/E1M1.bsp": rnd.randbytes(70000),
        "Maps/Episode1/E1M2.bsp": b"".join(b"line %d of a map\n" % i for i in range(20000)),
        "Maps/\u00c9t\u00e9/Caf\u00e9.txt": "na\u00efve \u00fcber\n".encode(),
        "Sound/\u65e5\u672c/\u97f3.wav": rnd.randbytes(5000),
        "Deep/a/b/c/d/e/Leaf": b"leaf",
    }
    for rel, data in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
    return root


@pytest.fixture(params=["sample", "generated"])
def tree(request, tmp_path):
    if request.param == "sample":
        return ROOT / "examples" / "sample"
    return generated(tmp_path / "Generated")


def files_of(root):
    """The folder as the page hands it over: every file with its path
    relative to the folder."""
    return [{"path": str(p.relative_to(root)), "file": str(p)}
            for p in sorted(root.rglob("*")) if p.is_file()]


def test_create_compress_extract_list_as_linux(worker, tree, tmp_path):
    pak = tmp_path / "linux.pak"
    linux("-c", pak, tree)
    made = worker.run("create", out=tmp_path / "web.pak", name="game", files=files_of(tree))
    assert done(made)["ok"] and done(made)["output"]["name"] == "game.pak"
    assert (tmp_path / "web.pak").read_bytes() == pak.read_bytes()

    linux("-z", pak, tmp_path / "linux.pkz")
    zipped = worker.run("compress", out=tmp_path / "web.pkz", file=str(pak))
    assert done(zipped)["output"] == {"name": "linux.pkz",
                                      "size": (tmp_path / "linux.pkz").stat().st_size}
    assert (tmp_path / "web.pkz").read_bytes() == (tmp_path / "linux.pkz").read_bytes()

    linux("-x", pak, tmp_path / "linux-tree")
    (tmp_path / "web-tree").mkdir()
    extracted = worker.run("extract", file=str(pak), dir=str(tmp_path / "web-tree"))
    assert done(extracted) == {"type": "done", "id": 7, "ok": True, "output": None}
    assert tree_of(tmp_path / "web-tree") == tree_of(tmp_path / "linux-tree")

    listed = worker.run("list", file=str(pak))
    [listing] = of_type(listed, "listing")
    assert listing["text"] == linux("-l", pak).stdout.decode()
    assert listing["kind"] == "pak"
    names = [p["path"].lower() for p in files_of(tree)]
    assert sorted(e["name"] for e in listing["entries"]) == sorted(names)
    assert [e["index"] for e in listing["entries"]] == list(range(len(names)))
    # The figures of the listing's last line, as numbers.
    assert (listing["total"], listing["count"]) == \
        (sum(Path(p["file"]).stat().st_size for p in files_of(tree)), len(names))

    # The progress of a job ends at its totals.
    last = of_type(zipped, "progress")[-1]
    assert (last["members"], last["bytes"]) == (last["membersTotal"], last["bytesTotal"])
    assert last["membersTotal"] == len(names)


def test_uncompress_and_members_of_a_peer_zip(worker, tmp_path):
    peer = tmp_path / "Peer.zip"
    rnd = random.Random(5)
    members = {"Dir/Stored.bin": rnd.randbytes(3000), "Dir/Deflated.txt": b"words " * 5000,
               "\u00fcber.txt": "gr\u00fc\u00df".encode()}
    with zipfile.ZipFile(peer, "w") as z:
        z.writestr(zipfile.ZipInfo("Dir/"), b"")
        for i, (name, data) in enumerate(members.items()):
            z.writestr(name, data, zipfile.ZIP_STORED if i == 0 else zipfile.ZIP_DEFLATED)

    linux("-u", peer, tmp_path / "linux.pak")
    converted = worker.run("uncompress", out=tmp_path / "web.pak", file=str(peer))
    assert done(converted)["output"]["name"] == "Peer.pak"
    assert (tmp_path / "web.pak").read_bytes() == (tmp_path / "linux.pak").read_bytes()

    # A ZIP lists the entries -u copies; a member is one entry's bytes.
    [listing] = of_type(worker.run("list", file=str(peer)), "listing")
    assert listing["kind"] == "zip"
    assert [(e["name"], e["size"]) for e in listing["entries"]] == \
        [(n, len(d)) for n, d in members.items()]
    assert listing["text"] == linux("-l", tmp_path / "linux.pak").stdout.decode()
    assert (listing["total"], listing["count"]) == \
        (sum(len(d) for d in members.values()), len(members))
    for i, (name, data) in enumerate(members.items()):
        got = worker.run("member", out=tmp_path / "member", file=str(peer), index=i)
        assert done(got)["output"] == {"name": name.split("/")[-1], "size": len(data)}
        assert (tmp_path / "member").read_bytes() == data


def test_names_mapping_warnings_and_bytes_beyond_utf8(worker, tmp_path):
    pak = tmp_path / "odd.pak"
    pak.write_bytes(pak_bytes([(b"..", b"nothing"), (b"A\\B/../C.TXT", b"c"),
                            (b"caf\xe9.txt", b"latin-1"), (b"x/", b"")]))
    linux_proc = linux("-x", pak, tmp_path / "linux-tree")
    (tmp_path / "web-tree").mkdir()
    messages = worker.run("extract", file=str(pak), dir=str(tmp_path / "web-tree"))
    assert done(messages)["ok"]
    warnings = [m["text"] + "\n" for m in of_type(messages, "warning")]
    assert "".join(warnings).encode() == linux_proc.stderr == \
        b"WARNING: skipping empty filename\n"
    assert tree_of(tmp_path / "web-tree") == tree_of(tmp_path / "linux-tree")

    [listing] = of_type(worker.run("list", file=str(pak)), "listing")
    assert listing["entries"][2]["name"] == "caf\ufffd.txt"
    assert listing["text"] == linux("-l", pak).stdout.decode(errors="replace")


def test_a_zip_file_extracts_as_u_then_x(worker, tmp_path):
    """The PAK archive -u makes goes to -x, with -x's mapping and warnings,
    and is dropped afterwards; when -u fails, nothing is extracted."""
    odd = tmp_path / "odd.pk3"
    with zipfile.ZipFile(odd, "w") as z:
        for i, name in enumerate(["Maps/E1M1.BSP", "..\\up.txt", "Folder/", ".", "Sub/./X.txt"]):
            z.writestr(zipfile.ZipInfo(name), b"" if name.endswith("/") else b"entry %d\n" % i,
                       compress_type=zipfile.ZIP_DEFLATED)
    long = tmp_path / "long.zip"
    with zipfile.ZipFile(long, "w") as z:
        z.writestr("fits.txt", b"fits")
        z.writestr("y" * 57, b"too long")
    for src in (odd, long):
        u = linux("-u", src, tmp_path / f"{src.stem}.pak", ok=False)
        linux_tree = tmp_path / f"linux-{src.stem}"
        x = linux("-x", tmp_path / f"{src.stem}.pak", linux_tree) if u.returncode == 0 else None
        web_tree = tmp_path / f"web-{src.stem}"
        web_tree.mkdir()
        messages = worker.run("extractZip", file=str(src), dir=str(web_tree))
        if x is None:
            assert done(messages)["error"] == u.stderr.decode().rstrip("\n")
            assert list(web_tree.iterdir()) == []
        else:
            assert done(messages)["ok"], messages
            warnings = "".join(m["text"] + "\n" for m in of_type(messages, "warning"))
            assert warnings.encode() == u.stderr + x.stderr == b"WARNING: skipping empty filename\n"
            assert tree_of(web_tree) == tree_of(linux_tree)
        if worker.opfs:
            assert list(worker.opfs.iterdir()) == []


def test_create_finds_every_name_too_long_before_packing(worker, tmp_path):
    """-c stops at the first name too long, after packing the files before
    it; the worker finds them all first, after -c's own mapping, and packs
    nothing."""
    tree = tmp_path / "Long"
    (tree / "Deep").mkdir(parents=True)
    (tree / "a.txt").write_bytes(b"fits")
    (tree / "Deep" / ("x" * 52)).write_bytes(b"57 bytes as deep/xxx...")
    # 56 bytes here, 57 once lower-cased: U+023A becomes U+2C65.
    grows = "\u023a" + "q" * 54
    (tree / grows).write_bytes(b"grows")
    assert linux("-c", tmp_path / "linux.pak", tree, ok=False).stderr == \
        b"pak: file name too long\n"
    messages = worker.run("create", out=tmp_path / "web.pak", name="Long", files=files_of(tree))
    assert done(messages) == {
        "type": "done", "id": 7, "ok": False, "error": None, "kind": "nameTooLong",
        "longNames": [{"path": "Deep/" + "x" * 52, "bytes": 57}, {"path": grows, "bytes": 57}]}
    assert not (tmp_path / "web.pak").exists()
    if worker.opfs:
        assert list(worker.opfs.iterdir()) == []


# The flag is the program's command whose failure the page shows: a file
# that is no PAK archive is listed as the ZIP file -u would read, unless
# its name ends in .pak. The kind goes with the line, for the page to
# explain.
@pytest.mark.parametrize("job, name, damage, flag, kind", [
    ("list", "bad.pak", lambda b: b"PACX" + b[4:], "-l", "notAnArchive"),
    ("compress", "short.pak", lambda b: b[:-10], "-z", "endOfData"),
    ("uncompress", "crc.zip", None, "-u", "checksum"),
    ("list", "junk.zip", lambda b: b"not an archive at all", "-u", "notAnArchive"),
])
def test_failures_give_the_programs_line_and_no_output(worker, tmp_path, job, name, damage,
                                                       flag, kind):
    src = tmp_path / name
    if damage is None:
        # A Deflate entry whose stored CRC-32 is wrong.
        with zipfile.ZipFile(src, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.txt", b"abc" * 1000)
        raw = bytearray(src.read_bytes())
        at = raw.index(b"PK\x01\x02") + 16
        raw[at] ^= 0xFF
        at = raw.index(b"PK\x03\x04") + 14
        raw[at] ^= 0xFF
        src.write_bytes(bytes(raw))
    else:
        src.write_bytes(damage(pak_bytes([(b"a", b"abc"), (b"b", b"defg")])))
    expected = linux(flag, src, *([tmp_path / "linux.out"] if flag != "-l" else []), ok=False)
    assert expected.returncode == 1 and expected.stderr.count(b"\n") == 1
    messages = worker.run(job, out=tmp_path / "web.out", file=str(src))
    assert done(messages) == {"type": "done", "id": 7, "ok": False,
                              "error": expected.stderr.decode().rstrip("\n"), "kind": kind}
    assert not (tmp_path / "web.out").exists()
    if worker.opfs:
        assert list(worker.opfs.iterdir()) == []


def test_archives_of_tens_of_mib_keep_every_byte(worker, tmp_path):
    """Inputs are read ahead in blocks that grow as the reading goes on, and
    outputs leave the worker as they grow: memory hands pages behind the
    writing to the browser in groups, keeping the first, where a PAK's
    header is written last; the Origin Private File System takes writes in
    gathered blocks. Every byte must still land where the program puts it."""
    tree = tmp_path / "Big"
    tree.mkdir()
    rnd = random.Random(23)
    for i in range(6):
        (tree / f"part{i}.bin").write_bytes(rnd.randbytes((7 << 20) + 4099 * i))
    pak = tmp_path / "linux.pak"
    linux("-c", pak, tree)
    linux("-z", pak, tmp_path / "linux.pkz")
    linux("-u", tmp_path / "linux.pkz", tmp_path / "linux-back.pak")

    worker.run("compress", out=tmp_path / "web.pkz", file=str(pak))
    assert (tmp_path / "web.pkz").read_bytes() == (tmp_path / "linux.pkz").read_bytes()
    worker.run("uncompress", out=tmp_path / "web.pak", file=str(tmp_path / "linux.pkz"))
    assert (tmp_path / "web.pak").read_bytes() == (tmp_path / "linux-back.pak").read_bytes()
    # An edit reads back the files it writes on the way, from the groups
    # memory handed on as well.
    worker.run("edit", out=tmp_path / "web-edit.pkz", file=str(tmp_path / "linux.pkz"), steps=[],
               **{"as": "pkz"})
    assert (tmp_path / "web-edit.pkz").read_bytes() == (tmp_path / "linux.pkz").read_bytes()


def test_a_tree_past_what_the_worker_keeps_extracts_as_linux(tmp_path):
    """Past 64 MiB of extracted files the worker hands each file it closes
    to a Blob; a name met again opens such a file once more. The folder
    must still get the tree -x writes."""
    rnd = random.Random(31)
    second = rnd.randbytes(8 << 20)
    members = [(b"x/first.bin", rnd.randbytes(60 << 20)),  # kept
               (b"x/second.bin", second),  # past 64 MiB: to a Blob
               (b"X/Second.bin", second[:3 << 20]),  # the same file again, shorter
               (b"x/third.bin", rnd.randbytes(5 << 20))]  # to a Blob
    pak = tmp_path / "big.pak"
    pak.write_bytes(pak_bytes(members))
    linux("-x", pak, tmp_path / "linux-tree")
    (tmp_path / "web-tree").mkdir()
    messages = Worker(tmp_path, opfs=False).run("extract", file=str(pak),
                                                dir=str(tmp_path / "web-tree"))
    assert done(messages)["ok"], messages
    assert tree_of(tmp_path / "web-tree") == tree_of(tmp_path / "linux-tree")


# -u writes a PAK's header last, at its start, so the gathered block is
# written when the job moves back there; -z writes straight on, so its last
# block goes to the store only when the job closes its output.
@pytest.mark.parametrize("job, quota", [
    ("uncompress", 1 << 20),
    ("uncompress", (3 << 20) + 20),
    ("compress", 1 << 20),
    ("compress", (3 << 20) + 200),
])
def test_a_write_the_store_refuses_fails_the_job(tmp_path, job, quota):
    """A write gathered into a block reaches the store later than the job
    made it: the store's refusal must still fail the job, with the
    program's kind of line, and leave nothing."""
    data = random.Random(3).randbytes(3 << 20)
    if job == "uncompress":
        src, out = tmp_path / "Big.zip", "Big.pak"
        with zipfile.ZipFile(src, "w", zipfile.ZIP_STORED) as z:
            z.writestr("a.bin", data)
    else:
        src, out = tmp_path / "Big.pak", "Big.pkz"
        src.write_bytes(pak_bytes([(b"a.bin", data)]))
    worker = Worker(tmp_path, opfs=True)
    messages = worker.run(job, out=tmp_path / "web.out", file=str(src), quota=quota)
    assert done(messages)["ok"] is False
    assert done(messages)["error"].endswith(f" /out/{out}: no space left on device")
    assert done(messages)["kind"] == "noSpace"
    assert not (tmp_path / "web.out").exists()
    assert list(worker.opfs.iterdir()) == []


@pytest.mark.parametrize("kind", ["pak", "pkz"])
def test_an_edit_goes_through_files_of_its_own_and_leaves_the_output(worker, tmp_path, kind):
    """An edit writes a new file and renames it into place, and a ZIP input
    and a PKZ output take a file each besides: a ZIP file saved unchanged
    as PKZ holds three at once. With no changes the output is -u's archive
    (as PKZ, -z's of it), and of the job's files only the output is left."""
    pak, pkz = tmp_path / "game.pak", tmp_path / "game.pkz"
    linux("-c", pak, generated(tmp_path / "Generated"))
    linux("-z", pak, pkz)
    native = tmp_path / "native.pak"
    linux("-u", pkz, native)
    if kind == "pkz":
        linux("-z", native, tmp_path / "native.pkz")
        native = tmp_path / "native.pkz"
    out = tmp_path / "web.out"
    messages = worker.run("edit", out=out, file=str(pkz), steps=[], **{"as": kind})
    assert done(messages)["ok"] is True, messages
    assert done(messages)["output"]["name"] == f"game.{kind}"
    assert out.read_bytes() == native.read_bytes()
    if worker.opfs:
        # Whichever of the job's files ended as the output.
        left = [p.name for p in worker.opfs.iterdir()]
        assert len(left) == 1 and left[0].startswith("quarnel-output-host-7"), left


def test_an_edit_the_store_refuses_leaves_nothing(tmp_path):
    """A full store fails the save where it happens, in one of the job's
    own files, and none of them stays."""
    src = tmp_path / "game.pak"
    src.write_bytes(pak_bytes([(b"a.bin", random.Random(5).randbytes(1 << 20))]))
    worker = Worker(tmp_path, opfs=True)
    messages = worker.run("edit", out=tmp_path / "web.out", file=str(src), quota=1 << 19,
                          steps=[{"kind": "rename", "member": 0, "name": "b.bin"}], **{"as": "pkz"})
    assert done(messages)["ok"] is False
    assert done(messages)["error"].endswith(": no space left on device"), messages
    assert not (tmp_path / "web.out").exists()
    assert list(worker.opfs.iterdir()) == []


def test_entry_past_4gib_in_a_sparse_zip64_file(worker, tmp_path):
    """Offsets past 4 GiB must reach the reader whole: a position cut to 32
    bits would read the zeros at the start of the file instead."""
    big = tmp_path / "sparse.zip"
    data = b"past four gibibytes\n" * 50
    name = b"far/away.txt"
    offset = (5 << 30) + 123
    local = (struct.pack("<IHHHHHIII", 0x04034B50, 20, 0, 0, 0, 0, zlib.crc32(data),
                         len(data), len(data)) + struct.pack("<HH", len(name), 0) + name)
    extra = struct.pack("<HHQ", 1, 8, offset)
    central = (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0,
                           zlib.crc32(data), len(data), len(data), len(name), len(extra),
                           0, 0, 0, 0, 0xFFFFFFFF) + name + extra)
    cd_offset = offset + len(local) + len(data)
    end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central),
                        cd_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, cd_offset + len(central), 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 0xFFFFFFFF, 0)
    with open(big, "wb") as f:
        f.seek(offset)
        f.write(local + data + central + end64 + locator + end)

    got = worker.run("member", out=tmp_path / "member", file=str(big), index=0)
    assert done(got)["output"] == {"name": "away.txt", "size": len(data)}
    assert (tmp_path / "member").read_bytes() == data
    linux("-u", big, tmp_path / "linux.pak")
    worker.run("uncompress", out=tmp_path / "web.pak", file=str(big))
    assert (tmp_path / "web.pak").read_bytes() == (tmp_path / "linux.pak").read_bytes()


def test_running_out_of_memory_is_reported_not_a_crash(tmp_path):
    """The worker grows its memory until it can grow no more; the job ends
    with the program's line, and the next job runs as usual."""
    if not Path(TEST_WORKER).is_file():
        pytest.skip(f"{TEST_WORKER} is not built")
    pak = tmp_path / "sample.pak"
    linux("-c", pak, ROOT / "examples" / "sample")
    req = tmp_path / "requests.json"
    req.write_text(json.dumps([{"job": "self-test-oom"}, {"job": "list", "file": str(pak)}]))
    proc = subprocess.run([NODE, str(HOST), TEST_WORKER, str(req)], capture_output=True,
                          timeout=600)
    assert proc.returncode == 0, proc
    messages = [json.loads(line) for line in proc.stdout.decode().splitlines()]
    assert messages[0] == {"type": "done", "id": 7, "ok": False, "error": "out of memory",
                           "kind": "outOfMemory"}
    assert [m["type"] for m in messages[1:]] == ["listing", "done"]
    assert messages[1]["text"] == linux("-l", pak).stdout.decode()


def test_the_pages_worker_has_no_test_hooks(worker):
    """The hooks are linked into the test build alone."""
    assert done(worker.run("self-test-oom")) == \
        {"type": "done", "id": 7, "ok": False, "error": "unknown job: self-test-oom",
         "kind": "other"}


@pytest.mark.parametrize("index, force, kind", [
    (1, False, "text"),
    (0, False, "notRead"),
    (0, True, "hex"),
])
def test_a_preview_reads_the_archives_ends_and_its_member_alone(tmp_path, index, force, kind):
    """A text member behind a member of 70 MiB, in a sparse file: a preview
    reads the header, the directory and what it shows of the member, never
    the archive around them, however large."""
    big = 70 << 20
    text = b"a line of text\n" * 10
    pak = tmp_path / "sparse.pak"
    with open(pak, "wb") as f:
        f.write(header(12 + big + len(text), 2 * ENTRY_SIZE))
        f.seek(12 + big)
        f.write(text + entry("big.bin", 12, big) + entry("readme.txt", 12 + big, len(text)))
    messages = Worker(tmp_path, False).run("preview", file=str(pak), index=index, force=force,
                                           countReads=True)
    preview, = of_type(messages, "preview")
    assert (preview["kind"], preview["size"]) == (kind, [big, len(text)][index])
    if kind == "text":
        assert base64.b64decode(preview["bytes"]) == text
    assert done(messages)["ok"] and done(messages)["bytesRead"] < 256 << 10
