#!/bin/sh
# Makes the release archive as `make dist` does (the page's web build,
# tools/dist-deps, the dist preset: quarnel linked statically, then cpack)
# and checks it as a user of another distribution meets it: unpacked in a
# scratch directory it holds the program, the page, the manual page,
# README.md and LICENSE; the program needs no shared library beyond the C
# runtime, decodes with ISA-L as the dynamic build does, and does all five
# commands there; the page, and the site of the web zip beside the archive,
# open in Chromium and list an archive. Its ISA-L is our own build of
# Debian's source, so the end-to-end tests run against its program as
# well.
#
# usage: check.sh <source dir>
set -eu
src=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() {
  "$@" >"$scratch/step.log" 2>&1 || { cat "$scratch/step.log"; fail "$*"; }
}

cd "$src"
step tools/web-deps
step cmake --preset web
step cmake --build --preset web
step tools/dist-deps
step cmake --preset dist
step cmake --build --preset dist
# The packed program is stripped; the one it is made from still names the
# ISA-L functions quarnel calls, linked in only when the build found ISA-L.
for f in isal_inflate crc32_gzip_refl; do
  nm -P build-dist/quarnel | grep -q "^$f T " ||
    fail "build-dist/quarnel lacks ISA-L's $f: built without ISA-L?"
done
step cpack --preset dist -B "$scratch/pkg"
set -- "$scratch"/pkg/quarnel-*-linux-*.tar.gz
[ -f "$1" ] || fail "no release archive: $(ls "$scratch/pkg")"
tarball=$1

mkdir "$scratch/run"
cd "$scratch/run"
tar -xzf "$tarball"
top=$(basename "$tarball" .tar.gz)
for f in bin/quarnel bin/quarnel.html share/man/man1/quarnel.1.gz \
         share/bash-completion/completions/quarnel README.md LICENSE; do
  [ -f "$top/$f" ] || fail "the archive lacks $f"
done
quarnel=$scratch/run/$top/bin/quarnel

libs=$(ldd "$quarnel" 2>&1) || true
case "$libs" in
  *"not a dynamic executable"*) ;;
  *)
    extra=$(echo "$libs" |
      grep -Ev '^[[:space:]]*(linux-vdso\.so|/lib(64)?/ld-linux|(libc|libm|libpthread|libdl|librt)\.so)' ||
      true)
    [ -z "$extra" ] || fail "the program needs more than the C runtime: $extra"
    ;;
esac

cp -R "$src/examples/sample" sample
"$quarnel" -c game.pak sample || fail "-c"
"$quarnel" -z game.pak game.pkz || fail "-z"
"$quarnel" -u game.pkz again.pak || fail "-u"
"$quarnel" -x again.pak out || fail "-x"
first=$("$quarnel" -l game.pak) || fail "-l"
second=$("$quarnel" -l again.pak) || fail "-l of the converted archive"
[ "$first" = "$second" ] || fail "ZIP round trip changed the listing: $first / $second"
[ -n "$(find out -type f)" ] || fail "-x extracted nothing"

version=${top#quarnel-}
version=${version%-linux-*}
webzip=$src/build-dist/quarnel-$version-web.zip
[ -f "$webzip" ] || fail "no $webzip"
mkdir "$scratch/web"
unzip -q "$webzip" -d "$scratch/web"
site=$scratch/web/quarnel-$version-web
got=$(cd "$site" && LC_ALL=C ls | tr '\n' ' ')
[ "$got" = "app.js index.html quarnel-worker.js quarnel.wasm style.css " ] ||
  fail "the web zip holds: $got"
QUARNEL_PAGES=$scratch/run/$top/bin/quarnel.html QUARNEL_SITES=$site \
  "$src/tests/web/run" "$src/tests/dist/page.test.mjs" >"$scratch/step.log" 2>&1 ||
  { cat "$scratch/step.log"; fail "the page of the release"; }

cd "$src"
QUARNEL=$quarnel /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e
echo "release archive $(basename "$tarball") checked"
