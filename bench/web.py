#!/usr/bin/python3
"""Runs -z and -u of the benchmark corpus in the web page, in headless
Chromium, beside the native program on the same inputs: the game-like tree
and the tree of 100000 tiny files of bench/compress.py as PAK archives (-z),
the game-like ZIP file of bench/uncompress.py and the PKZ of the tiny tree
(-u); the game-like archive saved unchanged as PKZ by the page's edit
(the bytes of -z, through the edited PAK archive first); and, on the
listing of the tiny tree's archive, choosing every row, removing them all
and undoing that. The page is measured in both of its forms, served from 127.0.0.1 and
the single file opened from disk, each run in a fresh browser: the time from
pressing the button to the end of the job (the output is then ready to save),
and the peak resident memory of the page's process, which runs the page and
its worker, at the end and once the input was open and listed (what the job
itself adds is the difference). Prints the median times, the page's speed
as a fraction of the native program's (native time / page time), the
page's largest memory figures of the runs and the native program's median,
and checks once that both wrote the same bytes.

usage: bench/web.py [quarnel binary] [work directory] [runs, default 3]
       QUARNEL_WEB names the web build (default build-web)"""

import filecmp
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import arguments, run_once  # noqa: E402
from compress import game_tree, tiny_tree  # noqa: E402
import uncompress  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]
MIB = 1 << 20


def tree_pak(quarnel, work, name, build):
    pak = work / f"{name}.pak"
    if not pak.exists():
        tree = work / name
        shutil.rmtree(tree, ignore_errors=True)
        build(tree)
        run_once([quarnel, "-c", pak, tree])
        shutil.rmtree(tree)
    return pak


def game_zip(work):
    zipf = work / "game.zip"
    if not zipf.exists():
        tree = work / "game"
        shutil.rmtree(tree, ignore_errors=True)
        uncompress.make_tree(tree, random.Random(1))
        subprocess.run(["zip", "-qr", str(zipf), "game"], cwd=work, check=True)
        shutil.rmtree(tree)
    return zipf


def in_page(form, web, source, job, save_dir=None):
    argv = ["node", str(ROOT / "bench" / "web.mjs"), form, str(web), str(source), job]
    if save_dir:
        argv.append(str(save_dir))
    run = subprocess.run(argv, capture_output=True, text=True,
                         env={**os.environ, "QUARNEL_WEB": str(web)})
    if run.returncode != 0:
        sys.exit(f"the page failed: {run.stderr}")
    return json.loads(run.stdout.strip().splitlines()[-1])


def bench(title, quarnel, web, work, source, flag, job, runs):
    out = work / f"native{'.pkz' if flag == '-z' else '.pak'}"
    saved = work / "saved"
    shutil.rmtree(saved, ignore_errors=True)
    saved.mkdir()
    forms = ("served", "single")
    # One untimed run of each checks the bytes and warms the page cache.
    run_once([quarnel, flag, source, out])
    for form in forms:
        page_out = Path(in_page(form, web, source, job, saved)["saved"])
        if not filecmp.cmp(out, page_out, shallow=False):
            sys.exit(f"{form} page: {job} of {source} differs from quarnel {flag}")
        page_out.unlink()
    native, pages = [], {form: [] for form in forms}
    for _ in range(runs):
        native.append(run_once([quarnel, flag, source, out]))
        for form in forms:
            pages[form].append(in_page(form, web, source, job))
    out.unlink()

    wall = statistics.median(s[0] for s in native)
    size_in = source.stat().st_size / MIB
    print(f"\n== {title}: {flag} of {size_in:.0f} MiB ({runs} runs: median times,"
          " the page's largest memory)")
    print(f"{'':<30}{'wall s':>10}{'speed':>10}{'peak MiB':>10}{'opened MiB':>12}")
    print(f"{'quarnel ' + flag:<30}{wall:>10.3f}{1:>9.2f}x"
          f"{statistics.median(s[1] for s in native) / 1024:>10.1f}")
    for form in forms:
        seconds = statistics.median(r["seconds"] for r in pages[form])
        peak = max(r["peakKiB"] for r in pages[form]) / 1024
        opened = max(r["openedKiB"] for r in pages[form]) / 1024
        label = "page, served" if form == "served" else "page, one file from disk"
        print(f"{label:<30}{seconds:>10.3f}{wall / seconds:>9.2f}x{peak:>10.1f}{opened:>12.1f}")


def bench_edit(web, tiny, runs):
    """The page's changes of a listing of 100000 members: each from the
    key or click to the page showing it done."""
    print(f"\n== editing the listing of tiny files ({runs} runs: median seconds)")
    print(f"{'':<30}{'select all':>12}{'remove':>10}{'undo':>10}")
    for form in ("served", "single"):
        got = [in_page(form, web, tiny, "edit-all") for _ in range(runs)]
        label = "page, served" if form == "served" else "page, one file from disk"
        cells = "".join(f"{statistics.median(r[k] for r in got):>{w}.3f}"
                        for k, w in (("select", 12), ("remove", 10), ("undo", 10)))
        print(f"{label:<30}{cells}")


def main():
    quarnel, work = arguments("web")
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    web = Path(os.environ.get("QUARNEL_WEB", ROOT / "build-web"))
    if not (web / "web-test-deps" / "node_modules").exists():
        subprocess.run([ROOT / "tests" / "web" / "run", "--install-only"], check=True,
                       env={**os.environ, "QUARNEL_WEB": str(web)})
    game = tree_pak(quarnel, work, "game", game_tree)
    tiny = tree_pak(quarnel, work, "tiny", tiny_tree)
    tiny_zip = work / "tiny.pkz"
    if not tiny_zip.exists():
        run_once([quarnel, "-z", tiny, tiny_zip])
    print("speed: the native program's wall time over the page's (1.00x: as fast);"
          " peak: the largest resident set of the process (the page's renderer,"
          " which runs its worker too); opened: the same, once the input was"
          " open and listed, before the job")
    bench("game-like tree", quarnel, web, work, game, "-z", "compress", runs)
    bench("tiny files", quarnel, web, work, tiny, "-z", "compress", runs)
    # Saved unchanged as PKZ, an edit is -z's file, by one more pass.
    bench("game-like tree, the edit's Save as PKZ", quarnel, web, work, game, "-z",
          "edit-save-pkz", runs)
    bench("game-like ZIP file", quarnel, web, work, game_zip(work), "-u", "uncompress", runs)
    bench("tiny files", quarnel, web, work, tiny_zip, "-u", "uncompress", runs)
    bench_edit(web, tiny, runs)


if __name__ == "__main__":
    main()
