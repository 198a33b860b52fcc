#!/usr/bin/env bash
# Checks that each EXE is a 32-bit (PE32, i386) Windows executable that
# imports only DLLs every Windows has: the program is linked statically and
# must run from a plain copy, with no runtime DLLs beside it.
#
#   bash .ci/check-pe-imports.sh build/win32/quorvane.exe [...]
set -euo pipefail

OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
# Windows' own DLLs, upper case.
ALLOWED="KERNEL32.DLL USER32.DLL GDI32.DLL SHELL32.DLL IMAGEHLP.DLL ADVAPI32.DLL
MSVCRT.DLL COMCTL32.DLL COMDLG32.DLL OLE32.DLL OLEAUT32.DLL SHLWAPI.DLL VERSION.DLL"

status=0
for exe in "$@"; do
  headers=$("$OBJDUMP" -p "$exe" 2>&1) || true
  format=$(echo "$headers" | sed -n 's/.*file format \(.*\)$/\1/p' | head -n 1)
  magic=$(echo "$headers" | sed -n 's/^Magic[[:space:]]*\([0-9a-fA-F]*\).*/\1/p' | head -n 1)
  if [ "$format" != pei-i386 ] || [ "$magic" != 010b ]; then
    echo "$exe: not a PE32 i386 executable (format '$format', optional header magic '$magic')"
    status=1
    continue
  fi
  dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
  bad=()
  for dll in $dlls; do
    case " $(echo $ALLOWED) " in
      *" $dll "*) ;;
      *) bad+=("$dll") ;;
    esac
  done
  if [ "${#bad[@]}" -gt 0 ]; then
    echo "$exe: imports DLLs outside the allowed Windows system DLLs: ${bad[*]}"
    status=1
  else
    echo "$exe: PE32 i386, imports only $(echo $dlls)"
  fi
done
exit "$status"
