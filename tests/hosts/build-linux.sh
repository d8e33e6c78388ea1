#!/bin/sh
# Builds the Linux program of the source tree in a build directory of its
# own, as the release preset does but without the tests, so that the
# Windows program is compared with the same sources' Linux program and not
# with whatever another build left behind.
#
# usage: build-linux.sh <source dir> <build dir>
set -eu
src=$1
build=$2
log=$build.log
{
  cmake --preset release -S "$src" -B "$build" -DQUARNEL_TESTS=OFF &&
    cmake --build "$build" --target quarnel
} >"$log" 2>&1 || { cat "$log"; exit 1; }
echo "built $build/quarnel"
