#!/bin/sh
# Installs the build into a scratch prefix and checks that the installed
# package works as users meet it: the example builds against the CMake
# package configuration and against pkg-config, the .deb unpacks and its
# program runs, and the manual page renders without warnings.
#
# usage: check.sh <source dir> <build dir>
set -eu
src=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/quarnel" ] || fail "bin/quarnel not installed"
[ -f "$prefix/share/man/man1/quarnel.1" ] || fail "man page not installed"
[ -f "$prefix/include/pak999999/reader.h" ] || fail "headers not installed"

expected="13 hello.txt
3 maps/start.map"

cmake -S "$src/examples/pakdemo" -B "$scratch/demo" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/demo" >/dev/null
out=$("$scratch/demo/pakdemo" "$scratch/demo.pak")
[ "$out" = "$expected" ] || fail "example printed: $out"
listing=$("$prefix/bin/quarnel" -l "$scratch/demo.pak")
[ "$listing" = "       13  hello.txt
        3  maps/start.map
---------  ---------
       16  2 files" ] || fail "listing of the example's archive: $listing"

PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -o "$scratch/pakdemo-pc" "$src/examples/pakdemo/pakdemo.cc" \
  $(pkg-config --cflags --libs pak999999)
out=$("$scratch/pakdemo-pc" "$scratch/demo2.pak")
[ "$out" = "$expected" ] || fail "pkg-config build printed: $out"

(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/quarnel_*.deb)
contents=$(dpkg-deb -c "$deb")
case "$contents" in *./usr/bin/quarnel*) ;; *) fail ".deb lacks the program" ;; esac
case "$contents" in *./usr/share/man/man1/quarnel.1*) ;; *) fail ".deb lacks the man page" ;; esac
case "$contents" in *include/*) fail ".deb holds headers" ;; esac
dpkg-deb -x "$deb" "$scratch/root"
status=0
"$scratch/root/usr/bin/quarnel" -l "$scratch/demo.pak" >/dev/null || status=$?
[ "$status" -eq 0 ] || fail "packaged quarnel -l exited $status"

warnings=$(man --warnings -l "$src/docs/quarnel.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
echo "install checks passed"
