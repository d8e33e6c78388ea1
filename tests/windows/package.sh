#!/bin/sh
# `cpack -G ZIP` in the Windows build gives quarnel-<version>-win64.zip with
# the program, the page (which opens in Chromium from there and lists an
# archive), README.md, the manual as plain text and LICENSE when the tree
# has one.
#
# usage: package.sh <source dir> <build dir> <version>
set -eu
src=$1
build=$2
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$scratch" >/dev/null)
zip="$scratch/quarnel-$version-win64.zip"
[ -f "$zip" ] || fail "no $zip"
unzip -q "$zip" -d "$scratch/unpacked"
top="$scratch/unpacked/quarnel-$version-win64"
want="README.md quarnel.exe quarnel.html quarnel.txt"
[ -f "$src/LICENSE" ] && want="LICENSE $want"
got=$(cd "$top" && ls | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$want" ] || fail "the zip holds: $got; expected: $want"
cmp -s "$top/quarnel.exe" "$build/quarnel.exe" || fail "quarnel.exe differs from the build's"
grep -q "quarnel -x pak dir" "$top/quarnel.txt" || fail "quarnel.txt is not the manual"
if LC_ALL=C grep -q "$(printf '[\010\033]')" "$top/quarnel.txt"; then
  fail "quarnel.txt holds terminal escapes or overstrikes"
fi
QUARNEL_PAGES=$top/quarnel.html "$src/tests/web/run" "$src/tests/dist/page.test.mjs" \
  >"$scratch/page.log" 2>&1 || { cat "$scratch/page.log"; fail "the page in the zip"; }
echo "$(basename "$zip"): $got"
