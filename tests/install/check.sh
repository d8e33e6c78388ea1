#!/bin/sh
# Installs the build into a scratch prefix and checks that the installed
# package works as users meet it: only include/pak999999/ under include/,
# each installed header compiling on its own, the example (which sets no
# language standard) building against the CMake package configuration and
# against pkg-config, also from a /usr install with a multiarch library
# directory staged under DESTDIR; the edit example changing an archive in
# place; one version everywhere; the .deb unpacking with its program
# running, lintian finding no error in it; and the manual page rendering
# without warnings.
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
for f in bin/quarnel share/man/man1/quarnel.1.gz \
         share/bash-completion/completions/quarnel \
         share/doc/quarnel/LICENSE share/doc/quarnel/README.md \
         include/pak999999/pak999999/reader.h \
         include/pak999999/pak999999/version.h include/pak999999/base/io.h \
         include/pak999999/platform/file.h; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/quarnel" ] || fail "bin/quarnel is not executable"
[ "$(ls "$prefix/include")" = pak999999 ] ||
  fail "include/ holds more than pak999999/: $(ls "$prefix/include")"
[ ! -e "$prefix/share/doc/quarnel/copyright" ] ||
  fail "the Debian copyright file is installed outside the package"

# Each installed header on its own, with nothing but pkg-config's flags.
PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
version=$(pkg-config --modversion pak999999)
cflags=$(pkg-config --cflags pak999999)
for h in $(cd "$prefix/include/pak999999" && find . -name '*.h' | cut -c3- | sort); do
  # shellcheck disable=SC2086
  echo "#include <$h>" | c++ $cflags -Wall -Wextra -Werror -fsyntax-only -x c++ - ||
    fail "<$h> does not compile on its own"
done

expected="pak999999 $version
13 hello.txt
3 maps/start.map
hello.txt: hello, world
maps/start.map: {}
from memory:
13 hello.txt
3 maps/start.map"

# Builds the example against the tree at prefix $1, where the library
# directory is $2, both ways; $3 names the attempt in failures.
build_demo() {
  cmake -S "$src/examples/pakdemo" -B "$scratch/demo-$3" -G Ninja \
    -DCMAKE_PREFIX_PATH="$1" >/dev/null
  cmake --build "$scratch/demo-$3" >/dev/null || fail "$3: find_package build failed"
  out=$("$scratch/demo-$3/pakdemo" "$scratch/$3.pak")
  [ "$out" = "$expected" ] || fail "$3: find_package build printed: $out"
  # shellcheck disable=SC2046
  c++ -o "$scratch/pakdemo-pc-$3" "$src/examples/pakdemo/pakdemo.cc" \
    $(PKG_CONFIG_PATH=$2/pkgconfig pkg-config --cflags --libs pak999999) ||
    fail "$3: pkg-config build failed"
  out=$("$scratch/pakdemo-pc-$3" "$scratch/$3-pc.pak")
  [ "$out" = "$expected" ] || fail "$3: pkg-config build printed: $out"
}

build_demo "$prefix" "$prefix/lib" prefix
listing=$("$prefix/bin/quarnel" -l "$scratch/prefix.pak")
[ "$listing" = "       13  hello.txt
        3  maps/start.map
---------  ---------
       16  2 files" ] || fail "listing of the example's archive: $listing"

# The edit example on a copy of that archive, saved over itself: a rename,
# a replacement from a file, a member added from a file and removed again,
# one added from memory; nothing left beside it.
edits=$scratch/edits
mkdir "$edits"
cp "$scratch/prefix.pak" "$edits/edited.pak"
printf 'replaced\n' >"$scratch/start.map"
printf 'readme\n' >"$scratch/readme.txt"
"$scratch/demo-prefix/pakedit" "$edits/edited.pak" -m hello.txt=greeting.txt \
  -r maps/start.map="$scratch/start.map" -a readme.txt="$scratch/readme.txt" \
  -t notes.txt=notes -d readme.txt || fail "pakedit failed"
listing=$("$prefix/bin/quarnel" -l "$edits/edited.pak")
[ "$listing" = "       13  greeting.txt
        9  maps/start.map
        5  notes.txt
---------  ---------
       27  3 files" ] || fail "listing of the edited archive: $listing"
[ "$(ls "$edits")" = edited.pak ] || fail "pakedit left files behind: $(ls "$edits")"

# A distribution's layout: prefix /usr, libraries in lib/<multiarch>, staged
# under DESTDIR. Only the library is needed, so only it is built.
multiarch=$(c++ -print-multiarch 2>/dev/null || true)
[ -n "$multiarch" ] || multiarch=x86_64-linux-gnu
usr_build=$scratch/usr-build
cmake -S "$src" -B "$usr_build" -G Ninja -DQUARNEL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" >/dev/null
cmake --build "$usr_build" --target pak999999 >/dev/null
DESTDIR=$scratch/root cmake --install "$usr_build" --component dev >/dev/null
usr_libdir=$scratch/root/usr/lib/$multiarch
[ -f "$usr_libdir/pkgconfig/pak999999.pc" ] || fail "no .pc in lib/$multiarch/pkgconfig"
build_demo "$scratch/root/usr" "$usr_libdir" usr

cmake_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$prefix/lib/cmake/pak999999/pak999999ConfigVersion.cmake")
[ "$cmake_version" = "$version" ] ||
  fail "CMake package version $cmake_version, pkg-config version $version"

(cd "$build" && cpack -G DEB -B "$scratch/deb" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$scratch"/deb/quarnel_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quarnel ./usr/share/man/man1/quarnel.1.gz \
         ./usr/share/bash-completion/completions/quarnel \
         ./usr/share/doc/quarnel/copyright ./usr/share/doc/quarnel/changelog.Debian.gz; do
  case "$contents" in *" $f"*) ;; *) fail ".deb lacks $f" ;; esac
done
case "$contents" in *include/*) fail ".deb holds headers" ;; esac
deb_version=$(dpkg-deb -f "$deb" Version)
case "$deb_version" in
  "$version"-[0-9]*) ;;
  *) fail ".deb version $deb_version, library version $version" ;;
esac
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *"libc6 (>= "*) ;;
  *) fail ".deb dependencies carry no versions: $depends" ;;
esac
dpkg-deb -x "$deb" "$scratch/debroot"
status=0
"$scratch/debroot/usr/bin/quarnel" -l "$scratch/prefix.pak" >/dev/null || status=$?
[ "$status" -eq 0 ] || fail "packaged quarnel -l exited $status"

if command -v lintian >/dev/null; then
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
  [ -z "$report" ] || printf 'lintian:\n%s\n' "$report"
  case "$report" in
    E:* | *"
E:"*) fail "lintian reports errors" ;;
  esac
else
  echo "lintian not installed: .deb not checked by it"
fi

warnings=$(man --warnings -l "$src/docs/quarnel.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
echo "install checks passed (version $version, .deb $deb_version)"
