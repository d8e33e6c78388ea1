#!/bin/sh
# The Windows program must run on a bare Windows: it may import only DLLs
# that Windows itself ships, never the compiler's runtime or zlib1.dll,
# which wine's prefix would hide.
#
# usage: imports.sh <objdump> <exe>
set -eu
objdump=$1
exe=$2

dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || { echo "FAIL: $exe imports nothing; not a PE file?" >&2; exit 1; }
status=0
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|msvcrt.dll|shell32.dll|advapi32.dll|user32.dll|ntdll.dll) ;;
    api-ms-win-*.dll) ;;
    *) echo "FAIL: $exe imports $dll, which Windows does not ship" >&2; status=1 ;;
  esac
done
[ $status -ne 0 ] || echo "imports only Windows' own DLLs:" $dlls
exit $status
