"""Faults from outside: a full disk under every command that writes, too
little memory, denied permissions, files that vanish or shrink while a tree
is packed, output paths that name the input, and outputs that are pipes.
Each case checks the one message, the status and what is left on disk."""

import os
import random
import resource
import shutil
import subprocess
import tempfile
import time
import zipfile
from pathlib import Path

import pytest

from conftest import QUARNEL, WINDOWS, expect_os_error, host, pak_bytes, run

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
# Incompressible, so that every command needs more than the small disk holds.
BIG = random.Random(1).randbytes(200000)


@pytest.fixture
def full_fs(tmp):
    """A 64 KiB tmpfs: anything larger fills it."""
    mnt = tmp / "full"
    mnt.mkdir()
    proc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mnt)],
                          capture_output=True)
    if proc.returncode != 0:
        pytest.skip(f"cannot mount a size-limited tmpfs here: {proc.stderr.decode().strip()}")
    yield mnt
    subprocess.run(["umount", str(mnt)], check=True)


@pytest.fixture
def inputs(tmp):
    """A tree holding one 200 KB file, and that tree as PAK and PKZ files."""
    (tmp / "tree").mkdir()
    (tmp / "tree" / "big.bin").write_bytes(BIG)
    (tmp / "a.pak").write_bytes(pak_bytes([(b"big.bin", BIG)]))
    with zipfile.ZipFile(tmp / "a.pkz", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("big.bin", BIG)
    return tmp


@pytest.mark.parametrize("words,left", [
    (["-c", "full/out.pak", "tree"], "full/out.pak"),
    (["-x", "a.pak", "full/out"], "full/out/big.bin"),
    (["-z", "a.pak", "full/out.pkz"], "full/out.pkz"),
    (["-u", "a.pkz", "full/out.pak"], "full/out.pak"),
])
def test_disk_full(inputs, full_fs, words, left):
    r = run(*words, cwd=inputs)
    # -x shows the path it joined; the others the one they were given.
    expect_os_error(r, "write", host(left) if words[0] == "-x" else left,
                    "no space left on device")
    partial = (inputs / left).read_bytes()
    assert 0 < len(partial) <= 64 * 1024, "what fitted stays; nothing is removed"
    if words[0] in ("-c", "-u"):
        assert partial[:12] == bytes(12), "an unfinished archive keeps its zero header"


def sanitized():
    """True for a build with AddressSanitizer, which reserves far more
    address space than any limit below allows."""
    return b"__asan_init" in Path(QUARNEL).read_bytes()


@pytest.mark.skipif(sanitized(), reason="AddressSanitizer needs unlimited address space")
@pytest.mark.skipif(WINDOWS, reason="wine cannot start under an address-space limit")
def test_out_of_memory(tmp):
    # 400000 names of 47 bytes need more than 32 MiB; one member needs far less.
    (tmp / "many.pak").write_bytes(pak_bytes([(b"%06d" % i + b"n" * 41, b"")
                                              for i in range(400000)]))
    (tmp / "one.pak").write_bytes(pak_bytes([(b"a", b"1")]))
    limit = 32 << 20

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    assert run("-l", "one.pak", cwd=tmp, preexec_fn=cap).status == 0
    r = run("-l", "many.pak", cwd=tmp, preexec_fn=cap)
    assert (r.status, r.stdout, r.stderr) == (1, b"", b"out of memory\n")


@pytest.fixture
def shared_dir():
    """A scratch directory an unprivileged user can work in."""
    d = Path(tempfile.mkdtemp(prefix="quarnel-perm-"))
    d.chmod(0o777)
    yield d
    shutil.rmtree(d)


def run_as_nobody(*words, cwd):
    if WINDOWS:
        pytest.skip("Windows access rules are no Unix permission bits, and wine's prefix "
                    "belongs to one user")
    if os.geteuid() != 0:
        pytest.skip("needs root to switch to an unprivileged user")
    proc = subprocess.run([*NOBODY, QUARNEL, *words], cwd=cwd, capture_output=True)
    return proc.returncode, proc.stdout, proc.stderr


def test_unreadable_archive(shared_dir):
    p = shared_dir / "locked.pak"
    p.write_bytes(pak_bytes([(b"a", b"1")]))
    p.chmod(0)
    assert run_as_nobody("-l", "locked.pak", cwd=shared_dir) == (
        1, b"", b"open locked.pak: permission denied\n")


def test_unwritable_output_directory(shared_dir):
    (shared_dir / "a.pak").write_bytes(pak_bytes([(b"x/y", b"1")]))
    (shared_dir / "ro").mkdir(mode=0o555)
    (shared_dir / "ro").chmod(0o555)
    assert run_as_nobody("-x", "a.pak", "ro/out", cwd=shared_dir) == (
        1, b"", b"mkdir ro/out: permission denied\n")
    assert list((shared_dir / "ro").iterdir()) == []


@pytest.mark.parametrize("locked,message", [
    ("tree/sub/b.txt", b"open tree/sub/b.txt: permission denied\n"),
    ("tree/sub", b"open tree/sub: permission denied\n"),
])
def test_unreadable_file_in_tree(shared_dir, locked, message):
    (shared_dir / "tree" / "sub").mkdir(parents=True)
    (shared_dir / "tree" / "a.txt").write_bytes(b"first")
    (shared_dir / "tree" / "sub" / "b.txt").write_bytes(b"second")
    for p in (shared_dir / "tree").rglob("*"):
        p.chmod(0o777 if p.is_dir() else 0o666)
    (shared_dir / locked).chmod(0)
    assert run_as_nobody("-c", "out.pak", "tree", cwd=shared_dir) == (1, b"", message)
    left = (shared_dir / "out.pak").read_bytes()
    assert left == bytes(12) + b"first", "the members before it, and the zero header"


SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Just before the program opens the file named in QUARNEL_FAULT_PATH, that
   file is removed (QUARNEL_FAULT=unlink) or cut to one byte (=truncate):
   the moment between the directory listing and the read. */
static void fault(const char *path) {
  const char *target = getenv("QUARNEL_FAULT_PATH");
  const char *what = getenv("QUARNEL_FAULT");
  if (!target || !what || strcmp(path, target) != 0) return;
  if (strcmp(what, "unlink") == 0) unlink(path);
  if (strcmp(what, "truncate") == 0) truncate(path, 1);
}

#define WRAP(name, ...)                                                  \
  int name(const char *path, int flags, ...) {                           \
    static int (*real)(const char *, int, ...);                          \
    if (!real) real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name); \
    va_list ap; va_start(ap, flags); int mode = va_arg(ap, int); va_end(ap); \
    fault(path);                                                         \
    return real(path, flags, mode);                                      \
  }
WRAP(open)
WRAP(open64)

int openat(int dir, const char *path, int flags, ...) {
  static int (*real)(int, const char *, int, ...);
  if (!real) real = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
  va_list ap; va_start(ap, flags); int mode = va_arg(ap, int); va_end(ap);
  fault(path);
  return real(dir, path, flags, mode);
}
"""


@pytest.fixture(scope="module")
def shim(tmp_path_factory):
    ldd = subprocess.run(["ldd", QUARNEL], capture_output=True, text=True)
    if "not a dynamic executable" in ldd.stdout + ldd.stderr:
        pytest.skip("a statically linked program loads no LD_PRELOAD shim")
    d = tmp_path_factory.mktemp("shim")
    (d / "shim.c").write_text(SHIM)
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(d / "shim.so"), str(d / "shim.c"), "-ldl"],
                   check=True)
    return d / "shim.so"


def run_with_fault(shim, what, path, *words, cwd):
    if WINDOWS:
        pytest.skip("the shim wraps the C library's open, which a Windows program does not call")
    env = dict(os.environ, LD_PRELOAD=str(shim), QUARNEL_FAULT=what,
               QUARNEL_FAULT_PATH=path,
               # The sanitizer build wants its runtime first; the shim only
               # wraps open and is harmless ahead of it.
               ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
    return run(*words, cwd=cwd, env=env)


def test_file_removed_after_listing(tmp, shim):
    (tmp / "tree").mkdir()
    (tmp / "tree" / "a.txt").write_bytes(b"first")
    (tmp / "tree" / "b.txt").write_bytes(b"second")
    r = run_with_fault(shim, "unlink", "tree/b.txt", "-c", "out.pak", "tree", cwd=tmp)
    assert (r.status, r.stdout, r.stderr) == (
        1, b"", b"open tree/b.txt: no such file or directory\n")
    assert (tmp / "out.pak").read_bytes() == bytes(12) + b"first"


def test_file_truncated_after_listing(tmp, shim):
    (tmp / "tree").mkdir()
    (tmp / "tree" / "a.txt").write_bytes(b"0123456789" * 10000)
    (tmp / "tree" / "b.txt").write_bytes(b"second")
    r = run_with_fault(shim, "truncate", "tree/a.txt", "-c", "out.pak", "tree", cwd=tmp)
    assert (r.status, r.stdout, r.stderr) == (0, b"", b"")
    listing = run("-l", str(tmp / "out.pak")).stdout
    assert listing == (b"        1  a.txt\n        6  b.txt\n"
                       b"---------  ---------\n        7  2 files\n")


@pytest.mark.parametrize("switch,source", [("-z", "a.pak"), ("-u", "a.pkz")])
@pytest.mark.parametrize("how", ["same path", "hard link", "symbolic link"])
def test_conversion_never_overwrites_its_input(inputs, switch, source, how):
    before = (inputs / source).read_bytes()
    target = {"same path": source, "hard link": "link", "symbolic link": "link"}[how]
    if how == "hard link":
        os.link(inputs / source, inputs / "link")
    elif how == "symbolic link":
        os.symlink(source, inputs / "link")
    r = run(switch, source, target, cwd=inputs)
    assert (r.status, r.stdout, r.stderr) == (
        1, b"", f"open {target}: refusing to overwrite the archive being read\n".encode())
    assert (inputs / source).read_bytes() == before


# How long a run may wait on a pipe before the test gives up on it.
PIPE_TIMEOUT = 30


@pytest.mark.skipif(WINDOWS, reason="named pipes of the file system are POSIX's")
@pytest.mark.parametrize("members", [
    [(b"a.txt", b"hello")],
    [(b"big.bin", BIG)],       # more than a pipe's buffer holds
], ids=["small", "larger than the pipe buffer"])
def test_compress_into_a_named_pipe_waits_for_its_reader(tmp, members):
    (tmp / "in.pak").write_bytes(pak_bytes(members))
    assert run("-z", "in.pak", "want.pkz", cwd=tmp).status == 0
    os.mkfifo(tmp / "p")
    proc = subprocess.Popen([QUARNEL, "-z", "in.pak", "p"], cwd=tmp,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        time.sleep(0.3)
        assert proc.poll() is None, "the run waits for a reader of the pipe"
        got = subprocess.run(["cat", "p"], cwd=tmp, capture_output=True, timeout=PIPE_TIMEOUT)
        out, err = proc.communicate(timeout=PIPE_TIMEOUT)
    finally:
        proc.kill()
    assert (proc.returncode, out, err) == (0, b"", b"")
    assert got.stdout == (tmp / "want.pkz").read_bytes()


@pytest.mark.skipif(WINDOWS, reason="/dev/stdout is POSIX's")
def test_compress_into_piped_standard_output(inputs):
    assert run("-z", "a.pak", "want.pkz", cwd=inputs).status == 0
    r = run("-z", "a.pak", "/dev/stdout", cwd=inputs, timeout=PIPE_TIMEOUT)
    assert (r.status, r.stderr) == (0, b"")
    assert r.stdout == (inputs / "want.pkz").read_bytes()


# A PAK archive gets its header last, so -c and -u need an output they can
# seek in; a pipe is refused at once, reader or not.
@pytest.mark.skipif(WINDOWS, reason="named pipes of the file system are POSIX's")
@pytest.mark.parametrize("words", [["-c", "tree"], ["-u", "a.pkz"]], ids=["-c", "-u"])
@pytest.mark.parametrize("out", ["p", "/dev/stdout"], ids=["named pipe", "piped stdout"])
def test_pak_into_a_pipe_fails_at_its_first_seek(inputs, words, out):
    os.mkfifo(inputs / "p")
    switch, source = words
    args = [switch, out, source] if switch == "-c" else [switch, source, out]
    r = run(*args, cwd=inputs, timeout=PIPE_TIMEOUT)
    assert (r.status, r.stdout, r.stderr) == (1, b"", f"seek {out}: illegal seek\n".encode())
